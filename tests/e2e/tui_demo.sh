#!/usr/bin/env bash
# The menus of the real velm with no programmer, in tmux at 80 x 25: the
# device operations run the demonstration bar, the blank check does
# nothing visible, a calibration is only a notice, and no port is ever
# taken: promsim waits on COM1 all along and never receives a byte, and the
# configuration saved at the end records that no port was opened.
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1
: >norba.cmd

start_promsim "$work/chip.bin"
start_velm "VELM_COM1=$link" "VELM_COM2=$work/no-such-port"
wait_for "Percorso  = "

# ---- program from the RAM image: the simulated bar runs ----
entry eprom 1
pick dadove 0
wait_for "100%" 10
row 14 | grep -q "[░█]" && pass "program: the demonstration bar appears" || fail "program: no bar"
wait_gone "100%" 20
row 14 | grep -q "%" && fail "program: the bar row was not erased" || pass "program: bar row erased after the run"

# ---- read into the RAM image and compare: the bar again ----
entry eprom 6
pick adove 0
wait_for "100%" 10
wait_gone "100%" 20
pass "read: the demonstration bar appears"
entry eprom 7
wait_for "100%" 10
wait_gone "100%" 20
pass "compare: the demonstration bar appears"

# ---- blank check: nothing visible, the menu closes at once ----
entry eprom 2
wait_closed eprom 5
expect_screen "blank check leaves the screen as it was" "Percorso  = "

# ---- calibration: only the notice ----
entry impostazioni 6
pick tarature 0
wait_for "A taratura effettuata ... Tasto >"
keys Space
wait_closed impostazioni
pass "calibration shows its notice"

# ---- a speed cannot be set with no port ----
entry impostazioni 0
pick velocita 0
wait_for "Velocita' non ammessa ! Tasto >"
keys Space
wait_closed impostazioni
pass "speed refused with no port"

entry file 4
wait_for "velm-ended-1" 30
pass "quit from the file menu"

stop_promsim
if [ -s "$work/commands.log" ]; then
    fail "the programmer heard from velm" "$(head -5 "$work/commands.log")"
else
    pass "the programmer received nothing"
fi
config=$(tr -d '\r' <norba.cmd)
if grep -qxF " ComPort = 2" <<<"$config"; then
    pass "no port was opened in the whole run"
else
    fail "norba.cmd says a port was opened" "$config"
fi

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
