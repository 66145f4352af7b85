#!/usr/bin/env bash
# Nothing lost, nothing sent astray, on the command line: an output file is
# replaced whole or not at all (a full disk, a name too long for the
# system), an input is read once and means what its maker meant, names are
# the shell's, the console and velm's own terminal are never the line, two
# jobs on one simulated programmer lose nothing; then one case for each of
# the smaller faults (the result line, the trace, FIFOs, signals, numbers).
# Every victim file is compared before and after.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

fs=$work/full
mounted=0
unmount_fs() { if [ "$mounted" = 1 ]; then umount "$fs" 2>/dev/null && mounted=0; fi; }
trap 'unmount_fs; cleanup' EXIT

# same_bytes NAME FILE COPY: FILE still holds what COPY holds.
same_bytes() {
    if cmp -s "$2" "$3"; then pass "$1: untouched"; else fail "$1" "$(basename "$2") changed or gone"; fi
}
no_new_files() {
    local left
    left=$(find "$1" -name '.velm-*' 2>/dev/null | head -3)
    if [ -z "$left" ]; then pass "$2: no half-written file left"; else fail "$2: left behind" "$left"; fi
}

# --- a full disk: a small tmpfs filled to the brim ----------------------------
mkdir -p "$fs"
if mount -t tmpfs -o size=600k tmpfs "$fs" 2>/dev/null; then
    mounted=1
    # The victims, then filler until nothing is free.
    # A victim whose whole path is 255 characters: the first 255 of the
    # output's 259.
    victim=$fs/$(printf 'v%.0s' $(seq $((255 - ${#fs} - 1 - 4)))).ihx
    printf 'the victim, name of 255\n' >"$victim"
    printf 'the old dump\n' >"$fs/old.ihx"
    head -c 524288 /dev/urandom >"$fs/sim.img"
    cp "$victim" victim.copy
    cp "$fs/old.ihx" old.copy
    cp "$fs/sim.img" sim.copy
    dd if=/dev/zero of="$fs/filler" bs=4k 2>/dev/null
    dd if=/dev/zero of="$fs/filler2" bs=1 2>/dev/null

    # 1. A name of 259 characters whose first 255 are another file's name.
    job "long name read on a full disk" 2 -p 89C52 -P sim -r "$victim.ihx"
    same_bytes "long name read: the file its first 255 characters name" "$victim" victim.copy
    job "long name --sim-image" 2 -p 89C52 -P sim --sim-image "$victim.ihx" -B
    same_bytes "long name --sim-image: the file its first 255 characters name" "$victim" victim.copy
    # 2. A failed write keeps the old file.
    job "full disk read" 2 -p 89C52 -P sim -r "$fs/old.ihx"
    expect_err "full disk read" "old.ihx"
    same_bytes "full disk read: the old dump" "$fs/old.ihx" old.copy
    job "full disk --sim-image save" 2 -p 89C52 -P sim --sim-image "$fs/sim.img" -i
    expect_err "full disk --sim-image save" "sim.img"
    same_bytes "full disk --sim-image save: the old image" "$fs/sim.img" sim.copy
    # The batch's file write (the RAM image saved to a file) the same way.
    printf 'ramtopaddress = 7ff\nfilename = %s\nfilewrite\nstop\n' "$fs/old.ihx" >full.cmd
    timeout 60 "$velm" full.cmd </dev/null >out.log 2>err.log
    if grep -q 'Problemi con i file' out.log; then pass "full disk filewrite: said"; else
        fail "full disk filewrite" "$(tail -3 out.log)"; fi
    same_bytes "full disk filewrite: the old dump" "$fs/old.ihx" old.copy
    no_new_files "$fs" "full disk"
    unmount_fs
else
    echo "skip the full-disk cases: this machine does not let a tmpfs be mounted here"
fi

# --- 3. record text under a name that says nothing -----------------------------
hex=$(cat fw.ihx)
declare -A texts=(
    [bom]=$'\xEF\xBB\xBF'"$hex"
    [blanks]="  $hex"
    [tab]=$'\t'"$hex"
    [comment]=$'; firmware v1\n'"$hex"
)
for kind in bom blanks tab comment; do
    printf '%s\n' "${texts[$kind]}" >fw.txt
    rm -f sim.img
    job "records behind a $kind" 0 -p 87C52 -P sim --sim-image "$work/sim.img" -w fw.txt
    if cmp -s <(head -c 4096 sim.img) pattern.bin; then pass "records behind a $kind: programmed as records"; else
        fail "records behind a $kind" "the part holds $(head -c 12 sim.img | od -An -c | tr -s ' ')"; fi
done
printf 'Appunti: la versione 3 va sul banco B\nnon programmare\n' >notes.txt
rm -f sim.img
job "text that is no records" 2 -p 87C52 -P sim --sim-image "$work/sim.img" -w notes.txt
expect_err "text that is no records" "rinominarlo in .bin"
if [ ! -e sim.img ]; then pass "text that is no records: nothing burnt"; else
    fail "text that is no records" "the part was written"; fi

# --- 4. a file that changes during the job --------------------------------------
start_promsim --speeds 9600 --wire-time
cp pattern.bin moving.bin
awk 'BEGIN { for (i = 0; i < 9000; i++) printf "%c", (i * 13) % 256 }' </dev/null >other.bin
timeout 120 "$velm" -p 87C52 -P "$work/com1" -w moving.bin </dev/null >out.log 2>err.log &
job_pid=$!
sleep 1.5
cp other.bin moving.bin
wait "$job_pid"
status=$?
stop_promsim
if [ "$status" -eq 0 ]; then pass "file replaced during the job: exit status 0"; else
    fail "file replaced during the job: exit status" "$status: $(head -3 err.log)"; fi
chip_is "file replaced during the job: what was checked is what was burnt" pattern.bin
printf 'x' >self.bin
cp self.bin self.copy
job "trace that is the file programmed" 2 -p 87C52 -P sim --trace "$work/self.bin" -w "$work/self.bin"
same_bytes "trace that is the file programmed" self.bin self.copy

# --- 5. the system console -------------------------------------------------------
job "-P ''" 2 -p 87C52 -P '' -B
expect_err "-P ''" "-P: nome del dispositivo vuoto"
console=$(awk '{ print $NF }' /sys/class/tty/console/active 2>/dev/null)
if [ -n "$console" ] && [ -c "/dev/$console" ]; then
    job "the console as the line" 3 -p 87C52 -P "/dev/$console" -B
    expect_err "the console as the line" "/dev/$console: e' la console del sistema"
    if [ "$console" = ttyS0 ]; then
        VELM_COM1= job "no -P, the console by default" 3 -p 87C52 -B
        expect_err "no -P, the console by default" "/dev/ttyS0: e' la console del sistema"
    fi
else
    echo "skip the console cases: no console device named in /sys/class/tty/console/active"
fi

# A device or trace name longer than the line's records keep: cut, it
# would name another device (here a link to the programmer) or file.
cut=$work/$(printf 'c%.0s' $(seq $((255 - ${#work} - 1))))
start_promsim --log "$work/promsim.log"
ln -sf "$work/com1" "$cut"
job "device name past 255 characters" 3 -p 87C52 -P "$cut.tty" -B
if [ ! -s promsim.log ]; then pass "device name past 255 characters: no byte to the device its start names"; else
    fail "device name past 255 characters" "the programmer was reached: $(head -2 promsim.log)"; fi
rm -f "$cut"
printf 'victim trace\n' >"$cut"
cp "$cut" cut.copy
job "trace name past 255 characters" 0 -p 87C52 -P "$work/com1" --trace "$cut.tr" -i
same_bytes "trace name past 255 characters: the file its start names" "$cut" cut.copy
stop_promsim

# --- 6. the controlling terminal, whatever path reaches it ----------------------
cat >ctty.py <<'PY'
import fcntl, os, select, sys, termios
master, slave = os.openpty()
pid = os.fork()
if pid == 0:
    # A new session with the pty as its terminal; velm's standard streams
    # are files, only /dev/tty leads back to it.
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    os.close(slave)
    os.close(master)
    os.execv(sys.argv[1], [sys.argv[1], "-p", "87C52", "-P", "/dev/tty", "-B"])
# The slave stays open here, so the master reads whatever reaches the
# terminal until the job has ended.
_, status = os.waitpid(pid, 0)
got = b""
while select.select([master], [], [], 0.2)[0]:
    chunk = os.read(master, 1024)
    if not chunk:
        break
    got += chunk
print(os.waitstatus_to_exitcode(status), len(got))
PY
read -r ctty_status ctty_bytes < <(python3 ctty.py "$velm" "$work/ctty.err")
if [ "$ctty_status" = 3 ] && [ "$ctty_bytes" = 0 ]; then pass "/dev/tty as the line: refused, no byte on the terminal"; else
    fail "/dev/tty as the line" "status $ctty_status, $ctty_bytes bytes on the terminal"; fi
if grep -q "/dev/tty: e' il terminale di velm stesso" ctty.err; then pass "/dev/tty as the line: named"; else
    fail "/dev/tty as the line: standard error" "$(cat ctty.err)"; fi

# --- 7. inputs that never end a line ---------------------------------------------
for how in "-w /dev/zero" "-c /dev/zero" "-f ihex -w /dev/zero" "-f srec -w /dev/zero"; do
    # shellcheck disable=SC2086
    job "$how" 2 -p 87C52 -P sim $how
done
head -c 3000000 /dev/zero >zeros.ihx
job "a file of zeros named .ihx" 2 -p 87C52 -P sim -w zeros.ihx
expect_err "a file of zeros named .ihx" "riga 1: riga troppo lunga"

# --- 8. names as the shell passed them ---------------------------------------------
printf 'my notes\n' >notes.bin
cp notes.bin notes.copy
job "-r NOTES.BIN" 0 -p 87C52 -P sim -r NOTES.BIN
same_bytes "-r NOTES.BIN: notes.bin" notes.bin notes.copy
if [ -s NOTES.BIN ]; then pass "-r NOTES.BIN: written under its own name"; else fail "-r NOTES.BIN" "$(ls)"; fi
mkdir -p a
job "-r 'a\\b.bin'" 0 -p 87C52 -P sim -r 'a\b.bin'
if [ -s 'a\b.bin' ] && [ ! -e a/b.bin ]; then pass "-r 'a\\b.bin': the backslash is part of the name"; else
    fail "-r 'a\\b.bin'" "$(ls -R)"; fi
cp fw.ihx 'back\slash.ihx'
job "-w 'back\\slash.ihx'" 0 -p 87C52 -P sim -w 'back\slash.ihx'

# --- 9. two jobs on one simulated programmer ----------------------------------------
head -c 2048 pattern.bin >low.bin
tail -c 2048 pattern.bin >high.bin
lost=0
for round in 1 2 3 4 5 6; do
    rm -f shared.img
    timeout 60 "$velm" -p 87C52 -P sim --sim-image "$work/shared.img" -w low.bin </dev/null >/dev/null 2>a.err &
    first=$!
    timeout 60 "$velm" -p 87C52 -P sim --sim-image "$work/shared.img" -a 800 -w high.bin </dev/null >/dev/null 2>b.err &
    second=$!
    wait "$first"; a=$?
    wait "$second"; b=$?
    if [ "$a" -ne 0 ] || [ "$b" -ne 0 ] || ! cmp -s <(head -c 4096 shared.img) pattern.bin; then lost=$((lost + 1)); fi
done
if [ "$lost" -eq 0 ]; then pass "two jobs on one --sim-image: both done, both kept, 6 rounds"; else
    fail "two jobs on one --sim-image" "$lost rounds of 6 lost an update or failed: $(cat a.err b.err)"; fi

# --- Also ---------------------------------------------------------------------------
# A noisy line: faults of the line are the link's, never the part's.
start_promsim --drop-rate 0.01 --seed 3
job "noisy line" 3 -p 87C52 -P "$work/com1" -w fw.ihx
expect_err "noisy line" "$work/com1: il programmatore non risponde piu'"
if grep -q 'non programmabile' err.log; then fail "noisy line" "blamed on the part: $(cat err.log)"; else
    pass "noisy line: not blamed on the part"; fi
stop_promsim
# Results nobody can see.
timeout 60 "$velm" -p 87C52 -P sim -i </dev/null >/dev/full 2>err.log
status=$?
if [ "$status" -ne 0 ]; then pass "result line into /dev/full: exit status $status"; else fail "result line into /dev/full" "status 0"; fi
timeout 60 "$velm" -p 87C52 -P sim -i </dev/null >&- 2>err.log
status=$?
if [ "$status" -ne 0 ]; then pass "closed standard output: exit status $status"; else fail "closed standard output" "status 0"; fi
# The trace: never through a link that leads nowhere; a failed write said.
ln -sf "$work/nowhere/target" dangling.trace
start_promsim
job "--trace a dangling link" 0 -p 87C52 -P "$work/com1" --trace "$work/dangling.trace" -i
expect_err "--trace a dangling link" "collegamento simbolico"
if [ ! -e "$work/nowhere/target" ] && [ -L dangling.trace ]; then pass "--trace a dangling link: nothing created"; else
    fail "--trace a dangling link" "$(ls -l dangling.trace)"; fi
if mount -t tmpfs -o size=8k tmpfs "$fs" 2>/dev/null; then
    mounted=1
    dd if=/dev/zero of="$fs/filler" bs=1k 2>/dev/null
    job "--trace on a full disk" 0 -p 87C52 -P "$work/com1" --trace "$fs/t" -i
    expect_err "--trace on a full disk" "scrittura della traccia non riuscita"
    unmount_fs
else
    echo "skip the trace on a full disk: no tmpfs"
fi
stop_promsim
# FIFOs: refused at once, never waited on, never reported as written.
mkfifo pipe.ihx
job "-r fifo" 2 -p 87C52 -P sim -r pipe.ihx
job "-w fifo" 2 -p 87C52 -P sim -w pipe.ihx
job "--sim-image fifo" 2 -p 87C52 -P sim --sim-image pipe.ihx -B
# Every ending signal, during the connection to a silent programmer: an
# orderly end (an exit with 128 + the signal, not a death by it) within
# half a second.
cat >signals.py <<'PY'
import os, pty, signal, subprocess, sys, time
master, slave = pty.openpty()
for name in sys.argv[2:]:
    p = subprocess.Popen([sys.argv[1], "-p", "87C52", "-P", os.ttyname(slave), "-B"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.4)
    sent = time.monotonic()
    p.send_signal(getattr(signal, name))
    p.wait()
    took = time.monotonic() - sent
    number = getattr(signal, name)
    print(name, "ok" if p.returncode == 128 + number and took < 0.5 else "bad", p.returncode, "%.2f" % took)
PY
while read -r name verdict code took; do
    if [ "$verdict" = ok ]; then pass "$name while connecting: exit $code after ${took} s"; else
        fail "$name while connecting" "status $code after ${took} s"; fi
done < <(python3 signals.py "$velm" SIGHUP SIGINT SIGQUIT SIGTERM SIGUSR1 SIGUSR2 SIGALRM SIGPIPE)
# Numbers with two prefixes; the same bad file, the same status either way.
job "-a 0x0x10" 2 -p 87C52 -P sim -a 0x0x10 -B
printf ':0400000001020304F2\n:0400020001020304F0\n:00000001FF\n' >overlap.ihx
job "overlapping records, -w" 2 -p 87C52 -P sim -w overlap.ihx
job "overlapping records, -c" 2 -p 87C52 -P sim -c overlap.ihx
expect_err "overlapping records, -c" "indirizzo ripetuto"
finish
