#!/usr/bin/env bash
# Programming pulses longer than a character: an 87C54's 16 KB at 57600
# baud on a programmer that takes 400 us a byte (a character is 191 us), so
# it raises busy inside every block. Busy must stay within the request and at most
# one late 01h, 00h may come before an acknowledge: the real binaries go
# through without a single retry, the read-back passes and the chip holds
# the file. (A host that sends faster than the line, where the second busy
# used to break the acknowledge, is the virtual-clock test of the same.)
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

perl -e 'srand(12); print pack "C*", map { int rand 255 } 1 .. 16384' >src.bin
srec_cat src.bin -binary -o fw.hex -intel -address-length=2 -obs=32 2>/dev/null

cat >job.cmd <<'CMD'
comport = 1
setspeed = E100
epromtype = 8
epromaddress = 0
filename = fw.hex
epromprogram
stop
CMD

start_promsim --tp-us 400
run_velm "" job.cmd
stop_promsim
expect_status "long pulses"

if grep -qx 'EpromVerify : Pass' out.log; then pass "long pulses: read back and passed"; else
    fail "long pulses: the read-back" "$(tail -n 4 out.log)"
fi
if grep -qE 'Errore|Velocita|problemi|non programmabile' out.log; then
    fail "long pulses: a failure or a resynchronisation" "$(grep -E 'Errore|Velocita|problemi|non programmabile' out.log | head -3)"
else
    pass "long pulses: no failure and no resynchronisation"
fi
if cmp -s src.bin <(head -c 16384 chip.bin); then pass "long pulses: the chip holds the file"; else
    fail "long pulses: the chip"
fi
finish
