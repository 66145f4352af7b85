#!/usr/bin/env bash
# From the batch to the menus and back to the shell, on a real terminal (a
# private tmux server): at 80 x 25 the menus follow a batch without stop and
# the quit entry ends the run through the orderly shutdown; a terminal that
# is too small or unknown gets one line on standard error instead, and the
# run still saves its settings. A run from a folder whose name leaves no
# room for "/norba.cmd" in the path still saves into that folder.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

if ! command -v tmux >/dev/null; then
    echo "FAIL: tmux is missing (apt-get install tmux)"
    exit 1
fi
socket=velm-batch-$$-$RANDOM
# Ends the server and waits until its process has gone, so that the next
# session starts a server of its own rather than reaching the dying one
# (its socket file stays behind, and on a loaded machine a server may take
# seconds to go).
kill_tmux() {
    local server deadline=$((SECONDS + 60))
    server=$(tmux -L "$socket" display-message -p '#{pid}' 2>/dev/null)
    tmux -L "$socket" kill-server 2>/dev/null
    [ -n "$server" ] || return 0
    while kill -0 "$server" 2>/dev/null && [ "$SECONDS" -le "$deadline" ]; do sleep 0.05; done
    if kill -0 "$server" 2>/dev/null; then fail "tmux: the server did not end" "pid $server"; fi
}
trap 'kill_tmux; cleanup' EXIT

screen() { tmux -L "$socket" capture-pane -p -t velm 2>/dev/null; }
# wait_for TEXT: until the screen shows it (15 s at most).
wait_for() {
    local deadline=$((SECONDS + 15))
    while [ "$SECONDS" -le "$deadline" ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
# in_tmux COLUMNS ROWS TERM COMMAND-FILE: velm in a fresh tmux window of
# that size; its exit status lands in status.out.
in_tmux() {
    kill_tmux
    rm -f status.out
    tmux -L "$socket" new-session -d -s velm -x "$1" -y "$2" \
        "cd '$work' && TERM=$3 VELM_COM1='$work/com1' '$velm' $4 2>err.log; echo \$? >status.out; sleep 120" ||
        fail "tmux: no session for $3 at $1 x $2"
}
wait_status() {
    local deadline=$((SECONDS + 90))
    while [ ! -s status.out ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.1; done
    cat status.out 2>/dev/null
}

cp "$source_dir/norba.mnu" "$work/"
printf 'comport = 1\nepromtype = 4\n' >menus.cmd
start_promsim

in_tmux 80 25 xterm menus.cmd
if wait_for "Impostazioni" && wait_for "Tipo di Eprom = Intel 87C52"; then
    pass "80 x 25: the menus follow the batch, with its settings"
else
    fail "80 x 25: no menus" "$(screen)"
fi
tmux -L "$socket" send-keys -t velm f
sleep 0.5
tmux -L "$socket" send-keys -t velm e
if [ "$(wait_status)" = 1 ]; then pass "80 x 25: the quit entry ends the run with status 1"; else
    fail "80 x 25: the end of the run" "$(screen)"
fi
if wait_for "EpromType = Intel 87C52"; then pass "80 x 25: the terminal given back, the log visible again"; else
    fail "80 x 25: the terminal after the run" "$(screen)"
fi
if grep -q '^ EpromType = 04' norba.cmd 2>/dev/null; then pass "80 x 25: settings saved"; else fail "80 x 25: settings"; fi
[ -s err.log ] && fail "80 x 25: standard error" "$(cat err.log)"

rm -f norba.cmd
in_tmux 60 20 xterm menus.cmd
if [ "$(wait_status)" = 1 ] && grep -q "velm: il terminale e' piu' piccolo di 80 x 25" err.log; then
    pass "60 x 20: one line on standard error, status 1"
else
    fail "60 x 20" "$(cat err.log; screen)"
fi
if grep -q '^ EpromType = 04' norba.cmd 2>/dev/null; then pass "60 x 20: settings saved"; else fail "60 x 20: settings"; fi

rm -f norba.cmd
in_tmux 80 25 no-such-terminal menus.cmd
if [ "$(wait_status)" = 1 ] && grep -q "velm: terminale sconosciuto" err.log; then
    pass "unknown TERM: one line on standard error, status 1"
else
    fail "unknown TERM" "$(cat err.log; screen)"
fi
if grep -q '^ EpromType = 04' norba.cmd 2>/dev/null; then pass "unknown TERM: settings saved"; else fail "unknown TERM: settings"; fi
kill_tmux

# A folder whose path has 250 characters: with "/norba.cmd" it would not
# fit a 256-byte name.
rest=$((250 - ${#work} - 2 - 120))
deep=$work/$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq "$rest"))
mkdir -p "$deep"
printf 'epromtype = 5\nstop\n' >"$deep/job.cmd"
(cd "$deep" && VELM_COM1=$work/com1 timeout 60 "$velm" job.cmd </dev/null >out.log 2>err.log)
if [ -f "$deep/norba.cmd" ] && grep -q '^ EpromType = 05' "$deep/norba.cmd"; then
    pass "long folder name: settings saved into that folder's norba.cmd"
else
    fail "long folder name" "$(ls -la "$deep")"
fi
finish
