#!/usr/bin/env bash
# A read from the eprom menu in tmux whose second ReadBlock reaches promsim
# as a WriteBlock (06h): promsim burns the 02h that asks for the block's
# first byte into the part, velm sees only a time-out, resynchronises and
# reads on, and at the end names the stretch on the message line instead of
# "Lettura completata".
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1
perl -e 'print pack "C*", map { 0x5A } 1 .. 524288' >chip.bin
printf 'comport = 1\nepromtype = 0\nepromaddress = 0\nrambaseaddress = 0\nblocklength = 100\nfilename = big.hex\n' \
    >norba.cmd

start_promsim "$work/chip.bin" --turn-command 05:06:2
start_velm "VELM_COM1=$link"
wait_for "Percorso  = "

entry eprom 6
pick adove 0
# The recovery tells the speed it found, and waits for a key.
wait_for "Velocita' impostata = " 30
keys Enter
wait_for "Eprom forse scritta da una richiesta alterata a 000" 30
if row 24 | grep -qE "Eprom forse scritta da una richiesta alterata a 0002[0-9A-F]-0002[0-9A-F]"; then
    pass "the read names the stretch"; else fail "the stretch" "$(row 24)"; fi
if screen | grep -qF "Lettura completata"; then fail "a read over a changed part called complete"; else
    pass "never called a complete read"; fi
keys Enter

entry file 4
wait_for "velm-ended-1" 30
pass "quit from the file menu"
stop_promsim
if grep -q "programmed outside the host's WriteBlocks" commands.log; then pass "promsim logged the stray write"; else
    fail "promsim log" "$(grep -c programmed commands.log)"; fi

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
