#!/usr/bin/env bash
# Smaller hostile conditions: a serial device that vanishes between two
# commands (one line on standard error, and the next operation opens it
# again); a write that fails names the system's reason and leaves no cut
# file; VELM_TRACE naming a FIFO does not hang; an object file that gives
# an address twice is the file's fault, not the part's; a second ending
# signal still leaves ram.tmp empty.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

log_has() { grep -q -- "$1" out.log 2>/dev/null; }

# --- a device that vanishes, then comes back --------------------------------
# The programmer goes away while velm waits in a pause, and a new one comes
# up under the same name; identify after the pause finds it.
start_promsim
printf 'comport = 1\npause = "stacca"\nidentify\nstop\n' >job.cmd
rm -f keys.fifo
mkfifo keys.fifo
VELM_COM1=$work/com1 timeout 60 "$velm" job.cmd <keys.fifo >out.log 2>err.log &
velm_pid=$!
exec 3>keys.fifo
if wait_until 20 log_has '^stacca'; then
    kill -KILL "$promsim_pid"
    wait "$promsim_pid" 2>/dev/null
    promsim_pid=
    start_promsim
    printf '\r' >&3
fi
exec 3>&-
wait "$velm_pid"
status=$?
expect_status "vanished device"
gone=$(grep -c "^velm: $work/com1: il dispositivo non risponde piu' (" err.log)
if [ "$gone" -eq 1 ]; then pass "vanished device: one line on standard error names it and why"; else
    fail "vanished device: standard error" "$(cat err.log)"
fi
if grep -q 'MCS-51 EPROM programmer' out.log; then pass "vanished device: identify opened it again and found the programmer"; else
    fail "vanished device: identify after it" "$(tail -5 out.log)"
fi
stop_promsim

# --- a write that fails -----------------------------------------------------------
# A file size limit set on the running velm (after ram.tmp is made): the
# save of 64 KB fails with the system's reason and leaves no cut file.
printf 'pause = "limite"\nrambaseaddress = 0\nblocklength = 10000\nfilename = big.bin\nfilewrite\nstop\n' >job.cmd
mkfifo limit.fifo
timeout 60 "$velm" job.cmd <limit.fifo >out.log 2>err.log &
velm_pid=$!
exec 3>limit.fifo
if wait_until 20 log_has '^limite'; then
    # The limit goes to velm itself, the child of timeout.
    prlimit --pid "$(pgrep -P "$velm_pid")" --fsize=16384
    printf '\r' >&3
fi
exec 3>&-
wait "$velm_pid"
status=$?
expect_status "failed write"
if grep -q '^velm: BIG.BIN: scrittura non riuscita (File too large)$' err.log; then
    pass "failed write: standard error names the system's reason"
else
    fail "failed write: standard error" "$(cat err.log)"
fi
if [ -e BIG.BIN ]; then fail "failed write: a cut file was left" "$(ls -l BIG.BIN)"; else pass "failed write: no cut file left"; fi
if grep -qx 'Problemi con i file' out.log; then pass "failed write: the log says so"; else fail "failed write: the log" "$(cat out.log)"; fi

# --- VELM_TRACE naming a FIFO ------------------------------------------------------
start_promsim
mkfifo trace.fifo
printf 'comport = 1\nstop\n' >job.cmd
VELM_COM1=$work/com1 VELM_TRACE=$work/trace.fifo timeout 20 "$velm" job.cmd </dev/null >out.log 2>err.log
status=$?
if [ "$status" -eq 124 ]; then fail "trace FIFO: velm hung"; else expect_status "trace FIFO"; fi
if grep -q "^velm: $work/trace.fifo: non e' un file normale: nessuna traccia$" err.log; then
    pass "trace FIFO: refused with a line, the job went on"
else
    fail "trace FIFO: standard error" "$(cat err.log)"
fi
if grep -q '^Velocita\|^ComPort = 1' out.log && ! grep -q 'non connesso' out.log; then
    pass "trace FIFO: the programmer answered"
else
    fail "trace FIFO: the log" "$(cat out.log)"
fi

# --- an address given twice ------------------------------------------------------------
# Two records that overlap at 0108h: the file is refused before anything is
# programmed, naming its line and the address.
printf ':10010000000102030405060708090A0B0C0D0E0F77\r\n:10010800000102030405060708090A0B0C0D0E0F6F\r\n:00000001FF\r\n' >twice.hex
rm -f commands.log
stop_promsim
start_promsim --log "$work/commands.log"
printf 'comport = 1\nepromtype = 0\nfilename = twice.hex\nepromprogram\nstop\n' >job.cmd
run_velm "" job.cmd
expect_status "repeated address"
if grep -q '^velm: TWICE.HEX: riga 2: indirizzo ripetuto 00108$' err.log; then
    pass "repeated address: standard error names the file, the line and the address"
else
    fail "repeated address: standard error" "$(cat err.log)"
fi
if grep -q 'Eprom non programmabile' out.log; then fail "repeated address: the part was blamed" "$(cat out.log)"; else
    pass "repeated address: the part is not blamed"
fi
if grep -q ' WriteBlock ' commands.log; then fail "repeated address: data went to the part"; else
    pass "repeated address: nothing was programmed"
fi
stop_promsim

# --- a second ending signal ---------------------------------------------------------------
# Two SIGTERMs in a row while programming at wire pace: the second ends velm
# at once, and ram.tmp is still emptied.
awk 'BEGIN { for (a = 0; a < 2048; a += 16) { s = 16 + int(a / 256) + a % 256; l = sprintf(":10%04X00", a);
      for (i = 0; i < 16; i++) { l = l "AA"; s += 170 } printf "%s%02X\r\n", l, (256 - s % 256) % 256 }
      printf ":00000001FF\r\n" }' >big.hex
rm -f commands.log
start_promsim --wire-time --tp --log "$work/commands.log"
printf 'comport = 1\nepromtype = 0\nfilename = big.hex\nepromprogram\nstop\n' >job.cmd
VELM_COM1=$work/com1 timeout --foreground 60 "$velm" job.cmd </dev/null >out.log 2>err.log &
velm_pid=$!
blocks() { [ "$(grep -c ' WriteBlock ' commands.log 2>/dev/null)" -ge 4 ]; }
if wait_until 30 blocks; then
    # Straight to velm (timeout's child), apart enough not to merge into
    # one pending signal, and close enough to land before the shutdown has
    # emptied the image.
    child=$(pgrep -P "$velm_pid")
    kill -TERM "$child"
    sleep 0.002
    kill -TERM "$child"
fi
wait "$velm_pid"
status=$?
expect_status "second signal"
expect_empty_ram "second signal"
stop_promsim
finish
