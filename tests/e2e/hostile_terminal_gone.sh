#!/usr/bin/env bash
# A terminal that goes away under the menus: velm runs with its keys and
# screen on the terminal of another tmux window (not its controlling
# terminal, so no SIGHUP comes), and that window is closed. The end of
# input there ends the run in order, as a hang-up does: no CPU spinning
# (CPU time over 5 s), ram.tmp emptied, the settings saved.
set -uo pipefail
source "$(dirname "$0")/tui_lib.bash"

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

: >"$work/norba.cmd"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" "sleep 600"
other=$(tmux -L "$socket" display-message -p -t "$session:0" '#{pane_tty}')
tmux -L "$socket" new-window -d -t "$session:1" \
    "cd '$work' && sh -c 'echo \$\$ >velm.pid; exec env TERM=xterm \"$velm\" <$other >$other 2>err.log'; echo velm-ended-\$? >ended; sleep 600"
screen_of_keys() { tmux -L "$socket" capture-pane -p -t "$session:0"; }
deadline=$((SECONDS + 15))
until screen_of_keys | grep -q 'Impostazioni'; do
    if [ "$SECONDS" -gt "$deadline" ]; then fail "the menus never came" "$(screen_of_keys)"; break; fi
    sleep 0.1
done
pid=$(cat "$work/velm.pid")
before=$(cpu_ticks "$pid")
tmux -L "$socket" kill-window -t "$session:0"
sleep 5
after=$(cpu_ticks "$pid")
if [ -n "$after" ]; then
    used=$((after - before))
    fail "gone terminal: velm still runs after 5 s" "$((used * 1000 / clock_ticks)) ms of CPU time in 5 s"
    kill -TERM "$pid" 2>/dev/null
else
    pass "gone terminal: velm ended by itself"
fi
deadline=$((SECONDS + 10))
until [ -e "$work/ended" ] || [ "$SECONDS" -gt "$deadline" ]; do sleep 0.1; done
if grep -q 'velm-ended-1' "$work/ended" 2>/dev/null; then pass "gone terminal: exit status 1"; else
    fail "gone terminal: exit status" "$(cat "$work/ended" 2>&1)"
fi
size=$(stat -c %s "$work/ram.tmp" 2>/dev/null || echo missing)
if [ "$size" = 0 ]; then pass "gone terminal: ram.tmp emptied"; else fail "gone terminal: ram.tmp" "$size"; fi
if grep -q 'BarSpecialTextColor' "$work/norba.cmd" 2>/dev/null; then pass "gone terminal: the settings were saved"; else
    fail "gone terminal: norba.cmd" "$(cat "$work/norba.cmd" 2>&1)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
