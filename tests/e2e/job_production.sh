#!/usr/bin/env bash
# A production run end to end on promsim over a pty, once for each form of
# the serial number: five parts in a row (blank, not blank, another type,
# one that already holds the image with its number, blank), the next part
# asked for by a line on standard input after promsim has been told to
# change the part (SIGUSR2). Each chip afterwards holds what it should (the
# image with its own number, or what it held), the log has one whole line
# per part with its result, the serial file the next number. Then the
# refusals that come before anything is touched, a second run on the same
# serial file, and the prompt on a terminal under tmux.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

head -c 2048 pattern.bin >fw2k.bin
srec_cat fw2k.bin -binary -o fw2k.ihx -intel 2>/dev/null
field=0xFF0
sim_pid=

stop_sim() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; sim_pid=; fi
}
trap 'stop_sim; cleanup' EXIT

# start_tray DIR [OPTIONS...]: promsim with the tray DIR on $work/com-tray.
start_tray() {
    stop_sim
    rm -f "$work/com-tray"
    local tray=$1
    shift
    "$promsim" --link "$work/com-tray" --quiet --tray "$tray" "$@" 2>"$work/tray.err" &
    sim_pid=$!
    wait_until 10 test -e "$work/com-tray" || { fail "promsim with a tray did not start" "$(cat "$work/tray.err")"; finish; }
}

# lines_at_least FILE N: the file has N lines or more (looked at anew at each poll).
lines_at_least() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }

# hex_of FILE OFFSET COUNT: the bytes there as lower-case hex pairs.
hex_of() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# form  bytes  1234            1235            999 (already in chip 4)
forms=(
    "le  2 d204 d304 e703"
    "be  3 0004d2 0004d3 0003e7"
    "bcd 3 001234 001235 000999"
    "dec 6 313233343334 313233343335 303030393939"
    "hex 4 30344432 30344433 30334537"
)
forms[3]="dec 6 303031323334 303031323335 303030393939"

for spec in "${forms[@]}"; do
    read -r form bytes first second held <<<"$spec"
    name="serial $form"
    tray=$work/tray-$form
    rm -rf "$tray" && mkdir "$tray"
    : >"$tray/1"
    printf '\x00' >"$tray/2"                     # not blank: a byte at 0
    : >"$tray/3" && echo 1E52FFFF >"$tray/3.sig"  # another type
    # Already programmed: the image with number 999 in the field.
    cp fw2k.bin "$tray/4"
    head -c $((field - 2048)) /dev/zero | tr '\0' '\377' >>"$tray/4"
    printf "$(echo "$held" | sed 's/../\\x&/g')" >>"$tray/4"
    : >"$tray/5"
    cp "$tray/2" "$work/chip2.before"
    cp "$tray/4" "$work/chip4.before"
    start_tray "$tray"
    rm -f serial.txt run.csv in.fifo
    echo 1234 >serial.txt
    mkfifo in.fifo
    timeout 120 "$velm" -p 87C52 -P "$work/com-tray" -w fw2k.ihx --serial "$field,$bytes,$form" \
        --serial-file serial.txt --log run.csv --repeat <in.fifo >out.log 2>err.log &
    velm_pid=$!
    exec 3>in.fifo
    for part in 2 3 4 5; do
        wait_until 60 lines_at_least out.log $((part - 1)) || break
        kill -USR2 "$sim_pid"
        wait_until 10 grep -q "socket: chip $part\$" "$work/tray.err" || fail "$name: promsim took no part $part"
        echo >&3
    done
    wait_until 60 lines_at_least out.log 5
    echo q >&3 2>/dev/null
    exec 3>&-
    wait "$velm_pid"
    status=$?
    stop_sim
    if [ "$status" -eq 1 ]; then pass "$name: exit status 1 (parts refused)"; else
        fail "$name: exit status" "$status: $(head -c 400 err.log)"
    fi
    expect_out "$name" "parte 1: programmata, numero di serie 1234, verificata, [0-9.]+ s
parte 2: non vuota, diversa dal file all' indirizzo 00000: non programmata
parte 3: firma 1E52FFFFh, non e' una Intel 87C52: non programmata
parte 4: gia' programmata, numero di serie 999: lasciata com'e'
parte 5: programmata, numero di serie 1235, verificata, [0-9.]+ s
fine: 5 parti, 2 ok, 1 gia' programmate, 2 rifiutate, 0 fallite; numeri di serie da 1234 a 1235" 6
    # The chips: 1 and 5 the image with their own numbers, the others untouched.
    for chip in 1:$first 5:$second; do
        n=${chip%%:*} want=${chip#*:}
        if cmp -s <(head -c 2048 "$tray/$n") fw2k.bin && [ "$(hex_of "$tray/$n" $((field)) "$bytes")" = "$want" ] &&
            [ "$(hex_of "$tray/$n" 2048 $((field - 2048)) | tr -d f)" = "" ]; then
            pass "$name: chip $n holds the image and its number"
        else
            fail "$name: chip $n" "field $(hex_of "$tray/$n" $((field)) "$bytes"), wanted $want"
        fi
    done
    if cmp -s "$tray/2" "$work/chip2.before" && cmp -s "$tray/4" "$work/chip4.before" && [ ! -s "$tray/3" ]; then
        pass "$name: refused chips untouched"
    else
        fail "$name: a refused chip was written"
    fi
    if grep -qx 1236 serial.txt && [ "$(wc -l <serial.txt)" -eq 1 ]; then pass "$name: serial file holds 1236"; else
        fail "$name: serial file" "$(cat serial.txt)"
    fi
    ts='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
    if grep -Eqx "time,part,serial,signature,result,address,seconds
$ts,1,1234,89530000,ok,,[0-9]+\.[0-9]{2}
$ts,2,,89530000,not blank,00000,[0-9]+\.[0-9]{2}
$ts,3,,1E52FFFF,wrong part,,[0-9]+\.[0-9]{2}
$ts,4,999,89530000,already programmed,,[0-9]+\.[0-9]{2}
$ts,5,1235,89530000,ok,,[0-9]+\.[0-9]{2}" run.csv && [ "$(wc -l <run.csv)" -eq 6 ]; then
        pass "$name: the log, one line per part"
    else
        fail "$name: log" "$(cat run.csv)"
    fi
done

# A part that fails is reported and the run goes on; a programmer that
# stops answering ends the run with status 3, its part logged as link lost.
rm -rf trayf && mkdir trayf && : >trayf/1 && : >trayf/2
start_tray "$work/trayf" --fail-at 10
rm -f f.csv f.fifo && mkfifo f.fifo
timeout 60 "$velm" -p 87C52 -P "$work/com-tray" -w fw2k.ihx --serial FF0 --log f.csv --repeat <f.fifo >f.out 2>f.err &
victim=$!
exec 6>f.fifo
wait_until 30 grep -q "parte 1" f.out
kill -USR2 "$sim_pid"
wait_until 10 grep -q "socket: chip 2" "$work/tray.err"
echo >&6
exec 6>&-
wait "$victim"
status=$?
stop_sim
[ "$status" -eq 1 ] && pass "failed parts: status 1" || fail "failed parts" "status $status: $(cat f.err)"
[ "$(grep -c ',failed,00010,' f.csv)" -eq 2 ] && grep -q '^parte 2: programmazione fallita all. indirizzo 00010, numero di serie 2' f.out &&
    grep -q '^fine: 2 parti, 0 ok, 0 gia. programmate, 0 rifiutate, 2 fallite; numeri di serie da 1 a 2' f.out &&
    pass "failed parts: both logged at 00010, the run went on" || fail "failed parts: log" "$(cat f.csv f.out)"
rm -rf trayl && mkdir trayl && : >trayl/1 && : >trayl/2
start_tray "$work/trayl"
rm -f l.csv l.fifo && mkfifo l.fifo
timeout 60 "$velm" -p 87C52 -P "$work/com-tray" -w fw2k.ihx --serial FF0 --log l.csv --repeat <l.fifo >l.out 2>l.err &
victim=$!
exec 6>l.fifo
wait_until 30 grep -q "parte 1" l.out
stop_sim
echo >&6
wait "$victim"
status=$?
exec 6>&-
[ "$status" -eq 3 ] && pass "programmer gone: status 3" || fail "programmer gone" "status $status: $(cat l.err)"
grep -Eq ',2,,,link lost,,' l.csv && grep -q '^parte 2: il programmatore non risponde' l.out && grep -q '^fine: 2 parti, 1 ok' l.out &&
    pass "programmer gone: part 2 logged as link lost, summary" || fail "programmer gone: log" "$(cat l.csv l.out)"

# Without --repeat the same options number one part, and a new log file
# gets its header; the serial file's number wins over --serial-start.
s=(-p 87C52 -P sim --sim-image "$work/one.img")
rm -f one.img next.txt one.csv
echo 41 >next.txt
job "one part" 0 "${s[@]}" -w fw2k.ihx --serial FE0,2,be --serial-start 5 --serial-file next.txt --log one.csv
if [ "$(hex_of one.img $((0xFE0)) 2)" = "0029" ] && grep -qx 42 next.txt && [ "$(wc -l <one.csv)" -eq 2 ]; then
    pass "one part: numbered 41 from the file, 42 next"
else
    fail "one part" "$(hex_of one.img $((0xFE0)) 2) / $(cat next.txt) / $(cat one.csv)"
fi 2>/dev/null
job "one part: the same part again is already programmed" 0 "${s[@]}" -w fw2k.ihx --serial FE0,2,be --serial-file next.txt
grep -qx 42 next.txt && pass "already programmed takes no number" || fail "already programmed took a number" "$(cat next.txt)"

# Refused before anything is touched: the chip image and the files stay.
rm -f untouched.img && echo 7 >keep.txt
for bad in "field over data:--serial 10,2" "field past the part (8 KB):--serial 1FFF,2" \
    "number too large:--serial FF0,1,dec --serial-start 10" "not a field:--serial FF0,9" \
    "bad format:--serial FF0,2,bin" "bad start:--serial FF0 --serial-start x" "step 0:--serial FF0 --serial-step 0" \
    "serial file without field:--serial-file keep.txt" "with another operation:--serial FF0 -B" \
    "image from standard input:--repeat -w -"; do
    # shellcheck disable=SC2086
    job "refused, $bad" 2 -p 87C52 -P sim --sim-image "$work/untouched.img" -w fw2k.ihx ${bad#*:}
done
[ ! -e untouched.img ] && grep -qx 7 keep.txt && pass "refusals: nothing touched" || fail "refusals touched something"
echo 99999 >big.txt
job "serial file number too large" 2 -p 87C52 -P sim -w fw2k.ihx --serial FF0,2,bcd --serial-file big.txt
expect_err "serial file number too large" "il numero di serie 99999 non entra nel campo"
echo "12 monkeys" >bad.txt
job "serial file not a number" 2 -p 87C52 -P sim -w fw2k.ihx --serial FF0 --serial-file bad.txt
expect_err "serial file not a number" "bad.txt"

# A second run on the same serial file is refused while the first holds it.
rm -rf trayw && mkdir trayw && : >trayw/1
rm -f held.txt held.fifo && mkfifo held.fifo
timeout 60 "$velm" -p 87C52 -P sim --sim-tray trayw -w fw2k.ihx --serial FF0 --serial-file held.txt --repeat \
    <held.fifo >held.out 2>held.err &
holder=$!
exec 4>held.fifo
wait_until 30 grep -q "parte 1" held.out
job "second run on a held serial file" 2 -p 87C52 -P sim -w fw2k.ihx --serial FF0 --serial-file held.txt
expect_err "second run on a held serial file" "in uso da un'altra produzione"
exec 4>&-
wait "$holder"
grep -qx 2 held.txt && pass "the holder's number stays" || fail "held serial file" "$(cat held.txt)"

# A signal while waiting for the next part: 128 + N, log and serial file whole.
rm -f sig.txt sig.csv sig.fifo && mkfifo sig.fifo
rm -rf trays && mkdir trays && : >trays/1 && : >trays/2
# velm itself, not under timeout: the signal must reach velm, and the wait
# below must wait for velm's own end.
"$velm" -p 87C52 -P sim --sim-tray trays -w fw2k.ihx --serial FF0 --serial-file sig.txt --log sig.csv \
    --repeat <sig.fifo >sig.out 2>sig.err &
victim=$!
exec 5>sig.fifo
wait_until 30 grep -q "parte 1" sig.out
kill -TERM "$victim"
wait "$victim"
status=$?
exec 5>&-
[ "$status" -eq 143 ] && pass "SIGTERM while waiting: status 143" || fail "SIGTERM while waiting" "status $status"
grep -qx 2 sig.txt && [ "$(wc -l <sig.csv)" -eq 2 ] && grep -q '^fine: 1 parti, 1 ok' sig.out &&
    pass "SIGTERM: log, serial file and summary whole" || fail "SIGTERM" "$(cat sig.txt sig.csv sig.out)"

# On a terminal (tmux): the prompt names the next part; Enter programs it, q ends.
if command -v tmux >/dev/null; then
    sock=velm-production-$$
    rm -rf trayt && mkdir trayt && : >trayt/1 && : >trayt/2
    tmux -L "$sock" new-session -d -x 100 -y 20 \
        "cd '$work' && '$velm' -p 87C52 -P sim --sim-tray trayt -w fw2k.ihx --serial FF0 --repeat; echo \"status \$?\"; sleep 30"
    screen_has() { tmux -L "$sock" capture-pane -p | grep -q -- "$1"; }
    if wait_until 30 screen_has "parte 2 di Intel 87C52: inserirla e premere Invio"; then pass "terminal: prompt for part 2"; else
        fail "terminal: prompt" "$(tmux -L "$sock" capture-pane -p)"
    fi
    tmux -L "$sock" send-keys Enter
    wait_until 30 screen_has "parte 3 di Intel 87C52" && pass "terminal: Enter programmed part 2" || fail "terminal: Enter"
    tmux -L "$sock" send-keys q Enter
    wait_until 30 screen_has "status 0" && pass "terminal: q ends with status 0" ||
        fail "terminal: q" "$(tmux -L "$sock" capture-pane -p)"
    [ "$(hex_of trayt/2 $((0xFF0)) 2)" = "0200" ] && pass "terminal: part 2 numbered 2" || fail "terminal: part 2" "$(hex_of trayt/2 $((0xFF0)) 2)"
    tmux -L "$sock" kill-session 2>/dev/null
fi
finish
