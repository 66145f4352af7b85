#!/usr/bin/env bash
# Ending signals on the full screen end velm in order: Ctrl-\ (SIGQUIT) in
# the menus, and the terminal closed under it (SIGHUP). Either way the
# settings are saved, ram.tmp is emptied and the terminal is given back in
# its normal mode, with exit status 1.
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1

# velm, then its exit status and the terminal's line mode as the shell finds
# it afterwards.
start_velm_and_look() {
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" \
        "cd '$work' && env TERM=xterm '$velm'; echo velm-ended-\$?; stty -a | tr ' ;' '\n\n' | grep -x -e '-\\?icanon' -e '-\\?echo' -e '-\\?isig'; sleep 600"
}

# ---- Ctrl-\ in the menus ----
printf ' EpromType = 04' >norba.cmd
start_velm_and_look
wait_for "Percorso  = "
wait_for "Tipo di Eprom = Intel 87C52"
keys 'C-\'
wait_for "velm-ended-1"
pass "Ctrl-\\ in the menus: velm ends with status 1"
for mode in icanon echo isig; do
    if screen | grep -qx -- "$mode"; then pass "Ctrl-\\ in the menus: the terminal is back in $mode mode"; else
        fail "Ctrl-\\ in the menus: terminal mode $mode" "$(screen | tail -5)"
    fi
done
if [ -f ram.tmp ] && [ ! -s ram.tmp ]; then pass "Ctrl-\\ in the menus: ram.tmp left empty"; else
    fail "Ctrl-\\ in the menus: ram.tmp" "$(ls -l ram.tmp 2>&1)"
fi
if tr -d '\r' <norba.cmd | grep -qx ' EpromType = 04'; then pass "Ctrl-\\ in the menus: the settings were saved"; else
    fail "Ctrl-\\ in the menus: norba.cmd" "$(cat norba.cmd)"
fi
tmux_end

# ---- the terminal closed under the menus ----
printf ' EpromType = 08' >norba.cmd
start_velm_and_look
wait_for "Tipo di Eprom = Intel 87C54"
tmux_end
deadline=$((SECONDS + 15))
saved() { [ -f ram.tmp ] && [ ! -s ram.tmp ] && tr -d '\r' <norba.cmd | grep -qx ' Identify'; }
while ! saved && [ "$SECONDS" -le "$deadline" ]; do sleep 0.1; done
if [ -f ram.tmp ] && [ ! -s ram.tmp ]; then pass "terminal closed: ram.tmp left empty"; else
    fail "terminal closed: ram.tmp" "$(ls -l ram.tmp 2>&1)"
fi
if tr -d '\r' <norba.cmd | grep -qx ' Identify'; then pass "terminal closed: the settings were saved"; else
    fail "terminal closed: norba.cmd" "$(cat norba.cmd)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
