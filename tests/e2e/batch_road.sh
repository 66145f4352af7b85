#!/usr/bin/env bash
# The road of one command: a norba.cmd of the four lines comport = 1,
# epromtype = 0, filename = test.hex and epromprogram, run with no argument
# and no terminal. The console log line by line, the commands promsim
# received in their order (speed test, beep, address, type, signature,
# information, the blocks with a new address only at the gap, a status read
# closing each run of blocks, the read-back of both runs, the closing beeps, the switch back to 9600 at the end), the notice that no menus can
# be shown, and the configuration written back.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

cp "$fixtures/test.hex" "$work/test.hex"
printf 'comport = 1\nepromtype = 0\nfilename = test.hex\nepromprogram\n' >norba.cmd

start_promsim --log "$work/commands.log"
run_velm ""
stop_promsim
expect_status "road"

# Line by line, so a failure names the first line that went wrong.
mapfile -t want <"$fixtures/road.log"
mapfile -t got <"$work/out.log"
if [ "${#want[@]}" -ne "${#got[@]}" ]; then
    fail "road: the log has ${#got[@]} lines, not ${#want[@]}"
fi
for i in "${!want[@]}"; do
    if [ "${want[$i]}" != "${got[$i]:-}" ]; then
        fail "road: log line $((i + 1))" "'${got[$i]:-}' instead of '${want[$i]}'"
    fi
done
same_log "road: the log" road.log

awk '{print $2, $3, $4}' commands.log >commands.txt
same_text "road: the commands on the line" "$fixtures/road.commands" commands.txt

if grep -qx 'velm: nessun terminale: interfaccia a menu non disponibile' err.log; then
    pass "road: no terminal, no menus, one line on standard error"
else
    fail "road: standard error" "$(cat err.log)"
fi

srec_cat test.hex -intel -fill 0xFF 0 0x200 -o expect.bin -binary 2>/dev/null
if cmp -s expect.bin <(head -c 512 chip.bin); then pass "road: the chip holds test.hex"; else fail "road: the chip"; fi

expect_config "road" road.config
expect_empty_ram "road"
finish
