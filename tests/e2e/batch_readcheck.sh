#!/usr/bin/env bash
# A read whose SetAddress reaches the programmer garbled, with no line
# error to tell (a pty carries no parity): the low address byte 00h turns
# into 01h, and the programmer reads from 101h instead of 100h and says
# nothing. The status after the run shows its pointer past the wrong place;
# velm reads the run again from 100h, and the file holds the part's bytes
# from 100h. Without the status check the file would hold them from 101h
# behind a clean log. (velm writes the name in upper case.)
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

perl -e 'srand(22); print pack "C*", map { int rand 256 } 1 .. 524288' >chip.bin

cat >job.cmd <<'CMD'
comport = 1
epromtype = 8
epromaddress = 100
blocklength = 40
filename = dump.bin
epromread
stop
CMD

# velm's bytes before the read: 0Dh, 06h and 256 AAh of the connection
# test; then 03h and the low address byte, the 260th.
start_promsim --alter-in-nth 260 --alter-mask 01 --log "$work/promsim.log"
run_velm "" job.cmd
stop_promsim
expect_status "garbled address"

if grep -q 'SetAddress     address=00101' promsim.log; then pass "garbled address: the programmer took 101h"; else
    fail "garbled address: the fault did not hit" "$(grep SetAddress promsim.log | head -2)"
fi
if [ "$(grep -c 'SetAddress     address=00100' promsim.log)" -ge 1 ]; then
    pass "garbled address: the run was read again from 100h"
else
    fail "garbled address: no second SetAddress (100h)"
fi
if cmp -s DUMP.BIN <(tail -c +257 chip.bin | head -c 64); then pass "garbled address: the file holds the part from 100h"; else
    fail "garbled address: the file" "$(od -An -tx1 -N8 DUMP.BIN)"
fi
if grep -qE 'problemi|Errore' out.log; then fail "garbled address: a failure in the log" "$(tail -3 out.log)"; else
    pass "garbled address: the log tells of no failure"
fi
finish
