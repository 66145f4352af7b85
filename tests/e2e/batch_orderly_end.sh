#!/usr/bin/env bash
# Every end is an orderly one, and velm keeps its folder and its serial
# device to itself: a SIGTERM in the middle of programming at 57600 still
# saves, empties ram.tmp and brings the programmer back to 9600, so the
# next start finds it at once, and neither a stopped run nor a stopped
# read-back passes for a verified part; a pipe closed early and a file size limit
# do not kill it; a second velm in the same folder, or on the same device,
# is refused without touching what the first one holds; a ram.tmp that is
# a symbolic link is not followed; a save that fails leaves the old
# norba.cmd whole; a plain file is no serial device; and text from the
# programmer or a command file never reaches the terminal as escape
# sequences.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

# hex_of BYTES VALUE: Intel HEX of BYTES bytes of VALUE from address 0, 16
# to a record.
hex_of() {
    awk -v total="$1" -v value="$2" 'BEGIN {
        for (a = 0; a < total; a += 16) {
            n = total - a < 16 ? total - a : 16
            sum = n + int(a / 256) + a % 256
            line = sprintf(":%02X%04X00", n, a)
            for (i = 0; i < n; i++) { line = line sprintf("%02X", value); sum += value }
            printf "%s%02X\r\n", line, (256 - sum % 256) % 256
        }
        printf ":00000001FF\r\n"
    }'
}

# commands_seen NAME COUNT: promsim has logged COUNT commands NAME.
commands_seen() { [ "$(grep -c " $1 " "$work/commands.log" 2>/dev/null)" -ge "$2" ]; }

# job_until NAME COUNT WHAT: job.cmd run on a fresh promsim at wire pace
# (velm_pid), until COUNT commands NAME reached the programmer.
job_until() {
    rm -f "$work/commands.log"
    start_promsim --wire-time --tp --log "$work/commands.log"
    # --foreground: timeout passes the signal on to velm alone; otherwise it
    # signals its whole process group as well, and that second SIGTERM,
    # landing in the shutdown, rightly ends velm at once.
    VELM_COM1=$work/com1 timeout --foreground 120 "$velm" job.cmd </dev/null >out.log 2>err.log &
    velm_pid=$!
    if ! wait_until 60 commands_seen "$1" "$2"; then
        fail "$3: never started" "$(tail -5 out.log)"
        kill "$velm_pid"
    fi
}

ram_size() { stat -c %s "$1/ram.tmp" 2>/dev/null || echo missing; }

# expect_in FILE NAME PATTERN: a line of FILE matches the grep PATTERN.
expect_in() {
    if grep -q -- "$3" "$1"; then pass "$2"; else fail "$2" "$(cat "$1")"; fi
}

# --- SIGTERM while programming at 57600 --------------------------------------
hex_of 2048 0x55 >big.hex
cat >job.cmd <<'CMD'
comport = 1
identify
epromtype = 0
filename = big.hex
epromprogram
stop
CMD
job_until WriteBlock 4 "sigterm: programming"
speed_before=$(grep ' ChangeSpeed ' commands.log | tail -1)
blocks_at_signal=$(grep -c ' WriteBlock ' commands.log)
signalled_at=$(date +%s%N)
kill -TERM "$velm_pid"
wait "$velm_pid"
status=$?
ended_ms=$((($(date +%s%N) - signalled_at) / 1000000))
expect_status "sigterm while programming"
blocks=$(grep -c ' WriteBlock ' commands.log)
if [ "$blocks" -lt 64 ]; then pass "sigterm: programming stopped early ($blocks of 64 blocks)"; else
    fail "sigterm: programming ran to its end"
fi
# The run stops after the record in hand (one block a record here), and
# half a part is neither read back nor reported good.
if [ "$blocks" -le $((blocks_at_signal + 2)) ] && ! grep -q ' ReadBlock ' commands.log; then
    pass "sigterm: the end was prompt ($((blocks - blocks_at_signal)) blocks and ${ended_ms} ms after the signal, no read-back)"
else
    fail "sigterm: the end was not prompt" "$blocks_at_signal then $blocks blocks, $(grep -c ' ReadBlock ' commands.log) read"
fi
if grep -q 'EpromVerify : Pass' out.log; then fail "sigterm: a stopped run passed for verified" "$(cat out.log)"; else
    expect_in out.log "sigterm: the log says the part was not verified" '^EpromVerify : interrotto'
fi
case $speed_before in
*arg=01*) pass "sigterm: the job ran at 57600" ;;
*) fail "sigterm: the job's speed" "$speed_before" ;;
esac
# After the last block: the speed change back to 9600 (divisor byte 06h).
last=$(grep -E ' (WriteBlock|ChangeSpeed) ' commands.log | tail -1)
case $last in
*ChangeSpeed*arg=06*ok*) pass "sigterm: the programmer was brought back to 9600" ;;
*) fail "sigterm: the last command" "$last" ;;
esac
expect_empty_ram "sigterm"
if grep -q 'EpromType = 00' norba.cmd 2>/dev/null && grep -q 'FileName = BIG.HEX' norba.cmd; then
    pass "sigterm: the settings were saved"
else
    fail "sigterm: norba.cmd" "$(cat norba.cmd 2>&1)"
fi

# The next start replays norba.cmd: its comport finds the programmer at
# 9600 at the first try.
run_velm ""
expect_status "restart"
if grep -q 'Programmatore non connesso' out.log; then fail "restart: the programmer at once" "$(head -3 out.log)"; else
    pass "restart: the programmer answers the first comport"
fi
stop_promsim

# --- SIGTERM while the part is read back -----------------------------------------
# At 9600 baud the read-back of 2 KB takes seconds: a signal stops it after
# the block in hand, and the part is not reported as verified either way.
rm -f norba.cmd
cat >job.cmd <<'CMD'
comport = 1
epromtype = 0
filename = big.hex
epromprogram
stop
CMD
job_until ReadBlock 2 "sigterm in the read-back"
reads_at_signal=$(grep -c ' ReadBlock ' commands.log)
kill -TERM "$velm_pid"
wait "$velm_pid"
status=$?
expect_status "sigterm in the read-back"
reads=$(grep -c ' ReadBlock ' commands.log)
if [ "$reads" -le $((reads_at_signal + 2)) ]; then
    pass "sigterm in the read-back: it stopped ($reads of 64 blocks read)"
else
    fail "sigterm in the read-back: it went on" "$reads_at_signal then $reads blocks"
fi
if grep -qE 'EpromVerify : (Pass|Fail)|Errore di confronto' out.log; then
    fail "sigterm in the read-back: the log" "$(cat out.log)"
else
    expect_in out.log "sigterm in the read-back: the log says the part was not verified" '^EpromVerify : interrotto'
fi
expect_empty_ram "sigterm in the read-back"
stop_promsim

# --- SIGTERM while the saved settings are replayed ------------------------------
# Only part of norba.cmd has been read: saving would put defaults in place of
# the rest, so the file stays as it was.
printf ' EpromType = 04\r\n pause = "hold"\r\n TextColor = 1E' >norba.cmd
cp norba.cmd norba.before
# Standard input a FIFO held open here: the pause waits for a key that never
# comes.
mkfifo keys.fifo
exec 3<>keys.fifo
timeout --foreground 60 "$velm" <keys.fifo >out.log 2>err.log &
velm_pid=$!
at_pause() { grep -q 'hold' "$work/out.log" 2>/dev/null; }
wait_until 20 at_pause || fail "sigterm in the replay: never came to its pause" "$(cat out.log)"
kill -TERM "$velm_pid"
wait "$velm_pid"
status=$?
exec 3>&-
expect_status "sigterm in the replay"
same_text "sigterm in the replay: norba.cmd kept as it was" norba.before norba.cmd
expect_in err.log "sigterm in the replay: said on standard error" "norba.cmd: lettura interrotta, la configurazione resta com'era$"
expect_empty_ram "sigterm in the replay"

# --- SIGINT while ram.tmp is being made ----------------------------------------
# The image is filled and then left a moment to settle; a signal in that
# time must still find it emptied at the end.
printf 'epromtype = 0\nstop\n' >early.cmd
left_full=0
for delay in 0.1 0.2 0.3 0.4 0.5 0.6; do
    rm -f ram.tmp
    "$velm" early.cmd </dev/null >/dev/null 2>&1 &
    early_pid=$!
    sleep "$delay"
    kill -INT "$early_pid" 2>/dev/null
    wait "$early_pid"
    [ "$(ram_size "$work")" = "$(( 512 * 1024 ))" ] && left_full=$((left_full + 1))
done
if [ "$left_full" -eq 0 ]; then pass "sigint while ram.tmp is made: never left full"; else
    fail "sigint while ram.tmp is made" "left at 512 KB $left_full times in 6"
fi

# --- a pipe closed early -------------------------------------------------------
rm -f norba.cmd
cat >pipe.cmd <<'CMD'
epromtype = 0
pause = "wait"
epromtype = 1
epromtype = 4
stop
CMD
(
    sleep 1
    printf 'x\n'
) | timeout 60 "$velm" pipe.cmd 2>err.log | head -c 10 >/dev/null
status=${PIPESTATUS[1]}
expect_status "pipe closed early"
if grep -q 'EpromType = 04' norba.cmd 2>/dev/null; then pass "pipe closed early: the run went on to its end and saved"; else
    fail "pipe closed early: norba.cmd" "$(cat norba.cmd 2>&1)"
fi
expect_empty_ram "pipe closed early"

# --- a file size limit below the RAM image -------------------------------------
rm -f ram.tmp norba.cmd
(
    ulimit -f 100
    exec timeout 60 "$velm" pipe.cmd </dev/null >out.log 2>err.log
)
status=$?
expect_status "file size limit"
if grep -q 'Impossibile allocare il file temporaneo!' out.log; then pass "file size limit: the RAM image failure is reported"; else
    fail "file size limit: the message" "$(cat out.log)"
fi

# --- a second velm in the same folder, and on the same device -------------------
start_promsim
printf ' ComPort = 1\r\n EpromType = 05' >norba.cmd
cp norba.cmd norba.before
cat >hold.cmd <<'CMD'
comport = 1
pause = "hold"
stop
CMD
(
    sleep 4
    printf 'x\n'
) | VELM_COM1=$work/com1 timeout 60 "$velm" hold.cmd >hold.log 2>hold.err &
first_pid=$!
holding() { grep -q 'hold' "$work/hold.log" 2>/dev/null; }
wait_until 20 holding || fail "second velm: the first one never came to its pause" "$(cat hold.log)"
VELM_COM1=$work/com1 timeout 30 "$velm" pipe.cmd </dev/null >out.log 2>err.log
status=$?
expect_status "second velm in the folder"
expect_in err.log "second velm in the folder: refused on standard error" '^velm: ram.tmp: un altro velm sta lavorando in questa cartella$'
if [ "$(ram_size "$work")" = 524288 ]; then pass "second velm in the folder: the first one's ram.tmp untouched"; else
    fail "second velm in the folder: ram.tmp" "$(ram_size "$work")"
fi
same_text "second velm in the folder: norba.cmd untouched" norba.before norba.cmd
# From another folder, on the device the first one holds.
mkdir -p other
(cd other && VELM_COM1=$work/com1 timeout 30 "$velm" ../hold.cmd </dev/null >out.log 2>err.log)
expect_in other/err.log "second velm on the device: refused, naming the device" "^velm: $work/com1: in uso da un altro programma$"
if grep -q 'Programmatore non connesso' other/out.log; then pass "second velm on the device: no programmer for it"; else
    fail "second velm on the device: its log" "$(cat other/out.log)"
fi
wait "$first_pid"
if [ "$(ram_size "$work")" = 0 ] && grep -q 'Identify' norba.cmd; then pass "second velm: the first one ends in order"; else
    fail "second velm: the first one's end" "$(ram_size "$work")"
fi
stop_promsim

# --- a ram.tmp that is a symbolic link -----------------------------------------
rm -f ram.tmp
printf 'precious' >target.bin
ln -s target.bin ram.tmp
cp norba.cmd norba.before
run_velm "" pipe.cmd
expect_status "linked ram.tmp"
expect_in err.log "linked ram.tmp: refused on standard error" "^velm: ram.tmp: e' un collegamento simbolico: non viene seguito$"
if [ "$(cat target.bin)" = precious ] && [ -L ram.tmp ]; then pass "linked ram.tmp: its target untouched"; else
    fail "linked ram.tmp: the target" "$(wc -c <target.bin)"
fi
same_text "linked ram.tmp: norba.cmd untouched" norba.before norba.cmd
rm -f ram.tmp

# --- a save that fails --------------------------------------------------------
# A folder that takes no new file: a full one for root (a tmpfs of one page,
# which the old norba.cmd fills, with ram.tmp mounted in from a disk), a
# write-protected one for anyone else.
printf ' ComPort = 1\r\n EpromType = 05\r\n TextColor = 1E' >old.cmd
cat >save.cmd <<'CMD'
epromtype = 4
stop
CMD
mkdir -p full
full_disk=0
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    full_disk=1
    : >ram.disk
    # What the folder holds afterwards is read inside, where the mounts are.
    unshare -m bash -c '
        mount -t tmpfs -o size=4k tmpfs full || exit 2
        cp old.cmd full/norba.cmd
        : >full/ram.tmp
        mount --bind ram.disk full/ram.tmp || exit 2
        (cd full && timeout 60 "$0" ../save.cmd </dev/null >../out.log 2>../err.log)
        status=$?
        cat full/norba.cmd >saved.txt
        ls -A full >left.txt
        exit $status
    ' "$velm"
    status=$?
else
    cp old.cmd full/norba.cmd
    : >full/ram.tmp
    chmod a-w full
    (cd full && timeout 60 "$velm" ../save.cmd </dev/null >../out.log 2>../err.log)
    status=$?
    chmod u+w full
    cat full/norba.cmd >saved.txt
    ls -A full >left.txt
fi
expect_status "failed save"
same_text "failed save: the old norba.cmd is whole" old.cmd saved.txt
expect_in err.log "failed save: said on standard error" "norba.cmd: configurazione non salvata (.*), il file precedente resta com'era$"
# A full disk shows at the close, as the DOS program told it.
if [ "$full_disk" = 1 ]; then
    if grep -q 'Errore di chiusura di NORBA.CMD' out.log; then pass "failed save: the close error in the log"; else
        fail "failed save: the log" "$(cat out.log)"
    fi
fi
if [ "$(tr '\n' ' ' <left.txt)" = "norba.cmd ram.tmp " ]; then pass "failed save: no half-written file left beside it"; else
    fail "failed save: the folder holds" "$(cat left.txt)"
fi

# --- a plain file as the serial device -----------------------------------------
: >plain.dev
cat >plain.cmd <<'CMD'
comport = 1
stop
CMD
VELM_COM1=$work/plain.dev timeout 60 "$velm" plain.cmd </dev/null >out.log 2>err.log
status=$?
expect_status "plain file as the device"
expect_in err.log "plain file as the device: refused, naming it" "^velm: $work/plain.dev: non e' un dispositivo seriale (terminale): nessun byte inviato$"
if [ ! -s plain.dev ]; then pass "plain file as the device: no byte written"; else
    fail "plain file as the device" "$(od -An -tx1 plain.dev | head -2)"
fi

# --- escape sequences from the programmer and from a command file --------------
start_promsim --id $'Prog\e]0;pwned\a\e[2J\e[31mRED\r\n'
printf 'comport = 1\nidentify\npause = "P\e[1;1H\e[0mQ"\nstop\n' >glyph.cmd
run_velm "x" glyph.cmd
stop_promsim
expect_status "glyphs"
if ! grep -q $'\e' out.log && ! grep -q $'\a' out.log; then pass "glyphs: no escape or bell byte in the log"; else
    fail "glyphs: control bytes reached the terminal" "$(grep -a $'\e' out.log | od -c | head -3)"
fi
if grep -q 'Prog←\]0;pwned•←\[2J←\[31mRED♪◙' out.log; then pass "glyphs: the identification shown as PC glyphs"; else
    fail "glyphs: the identification" "$(grep -a Prog out.log)"
fi
if grep -q 'P←\[1;1H←\[0mQ' out.log; then pass "glyphs: the pause text shown as PC glyphs"; else
    fail "glyphs: the pause text" "$(grep -a 'P' out.log | tail -3)"
fi

finish
