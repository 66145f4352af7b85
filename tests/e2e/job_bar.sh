#!/usr/bin/env bash
# The progress bar of a one-line job: on a terminal (a tmux pane) standard
# error shows the phase, the bar, the percent, the bytes, the time passed
# and the time left, rewritten in place and wiped at the end, leaving only
# the result line; with standard error in a file there is no bar at all.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"
command -v tmux >/dev/null || { echo "FAIL tmux is missing"; exit 1; }

socket=velm-bar-$$-$RANDOM
trap 'tmux -L "$socket" kill-server 2>/dev/null; cleanup' EXIT
pane() { tmux -L "$socket" capture-pane -p -t bar 2>/dev/null; }

start_promsim --tp-us 600
tmux -L "$socket" new-session -d -s bar -x 100 -y 10 \
    "cd '$work' && '$velm' -p 87C52 -P '$work/com1' -w fw.ihx; echo \"status=\$?\"; sleep 60"
seen_write= seen_verify=
for _ in $(seq 600); do
    screen=$(pane)
    if [ -z "$seen_write" ] && grep -Eq 'scrittura +\[#*\.*\] +[0-9]+% +[0-9]+/4096 byte  [0-9]+:[0-9]{2}, resta [0-9]+:[0-9]{2}' <<<"$screen"; then
        seen_write=$(grep -E 'scrittura' <<<"$screen")
    fi
    if [ -z "$seen_verify" ] && grep -Eq 'verifica +\[' <<<"$screen"; then seen_verify=$(grep verifica <<<"$screen"); fi
    grep -q 'status=' <<<"$screen" && break
    sleep 0.05
done
if [ -n "$seen_write" ]; then pass "bar on a terminal: phase, percent, bytes, times ($seen_write)"; else
    fail "bar on a terminal" "never seen: $(pane)"; fi
if [ -n "$seen_verify" ]; then pass "bar on a terminal: the read-back as its own phase"; else fail "bar: verify phase" "never seen"; fi
screen=$(pane)
if grep -q 'status=0' <<<"$screen" && ! grep -q '\[#' <<<"$screen" &&
    grep -Eq '^scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s$' <<<"$screen"; then
    pass "bar on a terminal: wiped at the end, the result line stays"; else fail "bar at the end" "$screen"; fi

job "standard error in a file" 0 -p 87C52 -P "$work/com1" -c fw.ihx
if [ -s err.log ]; then fail "no bar when standard error is a file" "$(cat -A err.log | head -3)"; else
    pass "no bar when standard error is a file"; fi
finish
