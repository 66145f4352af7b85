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

# A 60-column terminal: the bar and its text fit on one line (nothing
# wraps onto a second one); Ctrl-C wipes the bar before its message.
stop_promsim; rm -f chip.bin
start_promsim --tp-us 1500
tmux -L "$socket" new-session -d -s narrow -x 60 -y 10 \
    "cd '$work' && '$velm' -p 87C52 -P '$work/com1' -w fw.ihx; echo \"status=\$?\"; sleep 60"
narrow() { tmux -L "$socket" capture-pane -p -J -t narrow 2>/dev/null; }
seen=
for _ in $(seq 400); do
    screen=$(narrow)
    if grep -Eq '^scrittura +\[#*\.*\] +[0-9]+%' <<<"$screen"; then seen=$(grep scrittura <<<"$screen"); break; fi
    sleep 0.05
done
if [ -n "$seen" ] && [ "${#seen}" -lt 60 ] && [ "$(narrow | grep -cv '^$')" -eq 1 ]; then
    pass "60 columns: the bar fits on its line (${#seen} columns: $seen)"; else fail "60 columns" "$(narrow | cat -A)"; fi
tmux -L "$socket" send-keys -t narrow C-c
for _ in $(seq 200); do narrow | grep -q 'status=' && break; sleep 0.05; done
screen=$(narrow)
if grep -q 'status=130' <<<"$screen" && grep -qx "velm: Intel 87C52: interrotto da un segnale: la parte non e' verificata" <<<"$screen" &&
    ! grep -q '\[#\|\[\.' <<<"$screen"; then
    pass "Ctrl-C: the bar wiped, the message on a clean line"; else fail "Ctrl-C on the bar" "$screen"; fi

# Below 40 columns no bar at all.
stop_promsim; rm -f chip.bin
start_promsim --tp-us 600
tmux -L "$socket" new-session -d -s tiny -x 30 -y 10 \
    "cd '$work' && '$velm' -p 87C52 -P '$work/com1' -w fw.ihx >/dev/null; echo \"status=\$?\"; sleep 60"
barred=
for _ in $(seq 600); do
    screen=$(tmux -L "$socket" capture-pane -p -t tiny)
    grep -q '\[' <<<"$screen" && barred=$screen
    grep -q 'status=' <<<"$screen" && break
    sleep 0.05
done
if [ -z "$barred" ] && grep -q 'status=0' <<<"$screen"; then pass "30 columns: no bar"; else fail "30 columns" "$barred $screen"; fi

job "standard error in a file" 0 -p 87C52 -P "$work/com1" -c fw.ihx
if [ -s err.log ]; then fail "no bar when standard error is a file" "$(cat -A err.log | head -3)"; else
    pass "no bar when standard error is a file"; fi
finish
