#!/usr/bin/env bash
# One-line jobs on promsim over a real pty, every operation and every exit
# status: 0 success; 1 a difference, not blank, a byte that will not
# program, over-current; 2 a missing or invalid file, an unknown part;
# 3 no device, a busy device, a silent programmer; 130 after SIGINT during
# programming, with the programmer back at 9600. The chip and the files
# written are checked byte for byte, and no run leaves norba.cmd or ram.tmp.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

p=(-p 87C52 -P "$work/com1")
log() { tr -d '\r' <"$work/promsim.log"; }

# ---- every operation, success -----------------------------------------------
start_promsim --log "$work/promsim.log"
job "blank check of a new part" 0 "${p[@]}" -B
expect_out "blank check" 'vuota: Intel 87C52 da 00000, 8192 byte, [0-9.]+ s'
job "program" 0 "${p[@]}" -w fw.ihx
expect_out "program" 'scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s'
if log | grep -q 'Beep'; then fail "program: no beeps" "$(log | grep -c Beep)"; else pass "program: no beeps"; fi
cp fw.ihx firmware.txt
job "compare, read back in four formats, identify" 0 "${p[@]}" -c fw.s19 -c firmware.txt -r back.hex -r back.s19 -V -r back.bin -i
expect_err "a name that says nothing" "velm: firmware.txt: letto come Intel HEX"
expect_out "operations in order" 'confrontato: fw.s19, 4096 byte da 00000 su Intel 87C52, uguali, [0-9.]+ s
confrontato: firmware.txt, 4096 byte da 00000 su Intel 87C52, uguali, [0-9.]+ s
letto: back.hex, 8192 byte da 00000 di Intel 87C52, due letture uguali, [0-9.]+ s
letto: back.s19, 8192 byte da 00000 di Intel 87C52, due letture uguali, [0-9.]+ s
letto: back.bin, 8192 byte da 00000 di Intel 87C52, una lettura \(-V\), [0-9.]+ s
identificato: Intel 87C52, programmatore "[^"]*", firma 89530000, [0-9.]+ s' 6
same_text "read back as raw binary, the whole part" part.bin back.bin
srec_cat back.hex -intel -o back-ihx.bin -binary 2>/dev/null
same_text "read back into .hex: Intel HEX, srec_cat reads it" part.bin back-ihx.bin
srec_cat back.s19 -motorola -o back-s19.bin -binary 2>/dev/null
same_text "read back as S19, srec_cat reads it" part.bin back-s19.bin
if grep -q '^S1' back.s19 && tail -1 back.s19 | grep -q '^S9'; then
    pass "S19 name: S1 records, S9 end"; else fail "S19 records" "$(head -2 back.s19)"; fi
job "wire trace" 0 "${p[@]}" --trace "$work/wire.trace" -i
if grep -q '^out 09 ' wire.trace; then pass "--trace: the identify request in the wire trace"; else
    fail "--trace" "$(head -3 wire.trace)"; fi
job "verbose" 0 "${p[@]}" -v -c fw.ihx
if [ "$(wc -l <out.log)" -eq 1 ] && grep -qx 'SetSpeed = 57600' err.log && grep -qx 'EpromCompare' err.log; then
    pass "verbose: the batch's log lines on standard error only"; else
    fail "verbose" "$(cat out.log err.log | head -5)"; fi
job "a speed asked for" 0 "${p[@]}" -b 28800 --trace "$work/speed.trace" -i
# The first speed tried after the line opens at 9600 is the one asked for,
# never the search from 57600 down. (An echo test at 28800 that a loaded
# machine answers too late is followed by the resynchronisation's own
# search: that comes after it, and the job still ends at 28800.)
first_tried=$(grep '^set' speed.trace | awk '$3 != 9600 { print $3; exit }')
if [ "$first_tried" = 28800 ]; then pass "-b 28800: straight to 28800"; else
    fail "-b 28800" "$(grep '^set' speed.trace | head -3)"; fi
job "quiet" 0 "${p[@]}" -q -c fw.ihx
if [ -s out.log ] || [ -s err.log ]; then fail "quiet: prints nothing" "$(cat out.log err.log)"; else pass "quiet: prints nothing"; fi

# The fastest speed the programmer takes, falling back.
stop_promsim
start_promsim --speeds 9600,19200
job "a programmer that takes up to 19200" 0 "${p[@]}" --trace "$work/fall.trace" -c fw.ihx
speeds=$(grep '^set' fall.trace | awk '{ print $3 }' | uniq | tr '\n' ' ')
# 57600 first, then 28800, and the job runs at 19200 (a programmer that
# took a garbled attempt badly may need one resynchronisation in between).
if [[ $speeds == "9600 57600 9600 28800 9600 "*"19200 9600 " ]]; then
    pass "speed: 57600 and 28800 refused, 19200 taken"; else fail "speed fallback" "$speeds"; fi
stop_promsim
start_promsim --log "$work/promsim.log"

# ---- the part fails: 1 -------------------------------------------------------
job "not blank" 1 "${p[@]}" -B
expect_err "not blank" "velm: Intel 87C52: non vuota all' indirizzo 00000"
cp pattern.bin other.bin
printf '\x55' | dd of=other.bin bs=1 seek=$((0x123)) conv=notrunc 2>/dev/null
job "compare difference" 1 "${p[@]}" -c other.bin -i
expect_err "compare difference" "velm: Intel 87C52: Errore di confronto all' indirizzo 00123"
if [ -s out.log ]; then fail "compare difference: later operations not run" "$(cat out.log)"; else
    pass "compare difference: later operations not run"; fi
stop_promsim
chip_is "after the jobs" pattern.bin

stop_promsim; rm -f chip.bin
start_promsim --fail-at 100
job "a byte that will not program" 1 "${p[@]}" -w fw.ihx
expect_err "will not program" "non programmabile all' indirizzo 00100"
start_promsim --over-current
job "over-current" 1 "${p[@]}" -r dump.ihx
expect_err "over-current" "L' eprom assorbe troppa corrente"
if [ -e dump.ihx ]; then fail "over-current: no file written" "$(ls -l dump.ihx)"; else pass "over-current: no file written"; fi

# Another part in the socket: refused before a byte is programmed, unless
# -F says to go on.
stop_promsim; rm -f chip.bin
start_promsim --signature 1E51FF00
job "another part in the socket" 1 "${p[@]}" -w fw.ihx
expect_err "another part in the socket" "firma 1e51ff00h diversa da quella del tipo"
expect_err "another part: the refusal names -F" "operazione rifiutata (-F per procedere)"
job "another part: a compare is refused too" 1 "${p[@]}" -c fw.ihx
expect_err "another part: compare" "Eprom diversa dal tipo scelto: firma 1e51ff00h"
stop_promsim
if cmp -s <(head -c 4096 chip.bin) <(head -c 4096 /dev/zero | tr '\0' '\377'); then
    pass "another part: nothing programmed"; else fail "another part: the chip" "not blank"; fi
start_promsim --signature 1E51FF00
job "another part with -F" 0 "${p[@]}" -F -w fw.ihx
expect_err "another part with -F" "-F: si procede"
stop_promsim
chip_is "another part with -F" pattern.bin

# ---- usage and files: 2, before the programmer is touched --------------------
stop_promsim; rm -f chip.bin
start_promsim --log "$work/promsim.log"
job "missing file" 2 "${p[@]}" -B -w missing.ihx
expect_err "missing file" "velm: missing.ihx: No such file or directory"
awk 'NR == 7 { sub(/..$/, "00") } 1' fw.ihx >bad.ihx
job "invalid file" 2 "${p[@]}" -w bad.ihx
expect_err "invalid file" "velm: bad.ihx: riga 7: checksum errato"
printf ':10000000' >cut.hex
job "file cut short" 2 "${p[@]}" -c cut.hex
job "unknown part" 2 -p 87C99 -P "$work/com1" -w fw.ihx
expect_err "unknown part" "velm: 87C99: parte sconosciuta"
awk 'NR == 3 { sub(/..$/, "00") } 1' fw.ihx >fw.txt
job "record text that does not read" 2 "${p[@]}" -w fw.txt
expect_err "record text that does not read" "velm: fw.txt: testo di record non valido (riga 3: checksum errato)"
job "an unknown format name" 2 "${p[@]}" -f elf -w fw.ihx
job "unknown option" 2 "${p[@]}" --frobnicate
job "range past the part" 2 "${p[@]}" -a 1800 -l 900 -r x.bin
expect_err "range past the part" "l'intervallo va oltre la fine della parte"
job "data past the part" 2 -p 87C51 -P "$work/com1" -a 800 -w fw.ihx
expect_err "data past the part" "velm: fw.ihx: dati oltre la fine della parte (4096 byte) all' indirizzo 800"
if [ -s promsim.log ]; then fail "files checked first: nothing sent" "$(head -3 promsim.log)"; else
    pass "files checked first: nothing sent to the programmer"; fi
stop_promsim
if cmp -s <(head -c 4096 chip.bin) <(head -c 4096 /dev/zero | tr '\0' '\377'); then pass "bad input: the chip stays blank"; else
    fail "bad input: the chip" "not blank"; fi

# ---- the programmer cannot be reached: 3 -------------------------------------
job "no device" 3 -p 87C52 -P "$work/nothing" -B
expect_err "no device" "velm: $work/nothing: No such file or directory"
job "not a terminal" 3 -p 87C52 -P "$work/fw.ihx" -B
expect_err "not a terminal" "non e' un dispositivo seriale"
start_promsim --silent
job "silent programmer" 3 "${p[@]}" -B
expect_err "silent programmer" "il programmatore non risponde"
job "silent programmer at a given speed" 3 "${p[@]}" -b 19200 -i
expect_err "silent programmer at a given speed" "non risponde a 19200 baud"

# Busy: a slow job holds the device while a second one asks for it.
stop_promsim; rm -f chip.bin
start_promsim --tp-us 2000 --log "$work/promsim.log"
timeout 120 "$velm" "${p[@]}" -w fw.ihx </dev/null >first.out 2>first.err &
first=$!
# programming() N: promsim has taken more than N blocks.
programming() { [ "$(grep -c WriteBlock promsim.log 2>/dev/null)" -gt "$1" ]; }
wait_until 60 programming 0 || fail "busy device: the first job never started programming" "$(cat first.err)"
job "busy device" 3 "${p[@]}" -B
expect_err "busy device" "in uso da un altro programma"
wait "$first"
if [ $? -eq 0 ]; then pass "busy device: the first job ends well"; else fail "busy device: the first job" "$(cat first.err)"; fi

# ---- SIGINT during programming: 130, an orderly end --------------------------
stop_promsim; rm -f chip.bin
start_promsim --tp-us 2000 --log "$work/promsim.log"
# --foreground: timeout passes the signal on to velm alone; without it the
# signal goes to the whole group too, and velm may get it twice.
timeout --foreground 120 "$velm" "${p[@]}" -w fw.ihx </dev/null >out.log 2>err.log &
pid=$!
wait_until 60 programming 10 || fail "SIGINT: the job never got into programming" "$(cat err.log)"
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" -eq 130 ]; then pass "SIGINT: exit status 130"; else fail "SIGINT: exit status" "$status $(cat err.log)"; fi
expect_err "SIGINT" "interrotto da un segnale: la parte non e' verificata"
if [ -s out.log ]; then fail "SIGINT: no result line" "$(cat out.log)"; else pass "SIGINT: no result line"; fi
if log | tail -1 | grep -q 'ChangeSpeed .*arg=06 ok'; then pass "SIGINT: the programmer back at 9600 last"; else
    fail "SIGINT: last command" "$(log | tail -2)"; fi
: >promsim.log
job "after SIGINT, the next job" 0 "${p[@]}" -i
if log | head -1 | grep -q 'ChangeSpeed .*arg=01 ok'; then pass "after SIGINT: 57600 at the first try"; else
    fail "after SIGINT: the connection" "$(log | head -3)"; fi

# A second signal ends the job at once, and the status still tells it.
timeout 120 "$velm" "${p[@]}" -w fw.ihx </dev/null >out.log 2>err.log &
pid=$!
wait_until 60 programming 10 || fail "two SIGTERMs: the job never got into programming" "$(cat err.log)"
kill -TERM "$pid"
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -eq 143 ]; then pass "two SIGTERMs: exit status 143"; else fail "two SIGTERMs: exit status" "$status"; fi
stop_promsim

no_files_left "every job"
finish
