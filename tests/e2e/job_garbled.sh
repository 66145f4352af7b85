#!/usr/bin/env bash
# Requests that reach promsim as a WriteBlock (06h), on the real binaries
# over a pty: promsim turns the code byte of one request into 06h and then
# burns what the host sends next, as a programmer does. A one-line read and
# compare that had the part written end with status 1 naming the stretch;
# a program job whose status request was taken as a write burns only the
# FFh velm sends to end it, reads the whole part back and passes; the
# command file's epromread names the stretch in its log. promsim's log
# shows every byte programmed and marks those outside the host's
# WriteBlocks.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

p=(-p 87C52 -P "$work/com1")
log() { tr -d '\r' <"$work/promsim.log"; }
stray_named() {
    if grep -Eq "eprom forse scritta da una richiesta alterata a [0-9A-F]{5}(-[0-9A-F]{5})?" "$work/err.log"; then
        pass "$1: the stretch named"; else fail "$1: stretch" "$(head -3 "$work/err.log")"; fi
}

# A programmed part to read.
start_promsim --log "$work/promsim.log"
job "program" 0 "${p[@]}" -w fw.ihx
stop_promsim
cp chip.bin programmed.bin

# ---- a read whose second ReadBlock is taken as a write ----------------------
start_promsim --log "$work/promsim.log" --turn-command 05:06:2
job "read, a ReadBlock taken as a write" 1 "${p[@]}" -V -r back.bin
stray_named "read"
if [ -s out.log ]; then fail "read: no result line" "$(cat out.log)"; else pass "read: no result line"; fi
stop_promsim
if log | grep -q "outside the host's WriteBlocks"; then pass "read: promsim marks the stray write in its log"; else
    fail "read: promsim log" "$(log | grep programmed | head -3)"; fi
if grep -q "programmed outside the host's WriteBlocks: [1-9]" promsim.err; then pass "read: promsim says so at its end"; else
    fail "read: promsim end" "$(cat promsim.err)"; fi
if cmp -s chip.bin programmed.bin; then fail "read: the part was changed" "it was not"; else
    pass "read: the part was changed, and the job did not pass over it"; fi

# ---- a compare likewise ------------------------------------------------------
cp programmed.bin chip.bin
start_promsim --log "$work/promsim.log" --turn-command 05:06:3
job "compare, a ReadBlock taken as a write" 1 "${p[@]}" -c fw.ihx
stray_named "compare"
stop_promsim

# ---- a program job whose status request is taken as a write -----------------
rm -f chip.bin
start_promsim --log "$work/promsim.log" --program-log "$work/programmed.log" --turn-command 07:06:1
job "program, the status taken as a write" 0 "${p[@]}" -w fw.ihx
expect_out "program" 'scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s'
stop_promsim
chip_is "program" pattern.bin
if [ "$(grep -vc outside programmed.log)" -eq 4096 ]; then pass "program: every byte of the file in the program log"; else
    fail "program: program log" "$(grep -vc outside programmed.log) lines"; fi
if log | grep "outside the host's WriteBlocks" | grep -qv '^programmed [0-9A-F]* = FF '; then
    fail "program: only FFh outside the host's WriteBlocks" "$(log | grep outside | grep -v ' = FF ' | head -3)"; else
    pass "program: only FFh outside the host's WriteBlocks"; fi

# ---- the command file's epromread -------------------------------------------
cp programmed.bin chip.bin
start_promsim --log "$work/promsim.log" --turn-command 05:06:2
cat >job.cmd <<'CMD'
comport = 1
epromtype = 4
epromaddress = 0
blocklength = 100
filename = dump.bin
epromread
stop
CMD
run_velm "" job.cmd
if grep -Eq "^Eprom forse scritta da una richiesta alterata a [0-9A-F]{5}" out.log; then
    pass "command file: epromread names the stretch"; else fail "command file" "$(tail -5 out.log)"; fi
stop_promsim

finish
