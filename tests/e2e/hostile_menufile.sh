#!/usr/bin/env bash
# A damaged or missing norba.mnu ends the run through the orderly shutdown:
# the programmer is brought back to 9600 (the batch had set 57600), ram.tmp
# is emptied, the settings are saved, the terminal is given back, and
# standard error names the file, the line and the reason.
set -uo pipefail
source "$(dirname "$0")/tui_lib.bash"

# run_with_menu_file NAME: the job on the full screen with the menu file
# as it stands in the folder, until velm ends.
run_with_menu_file() {
    local what=$1
    rm -f "$work/commands.log" "$work/norba.cmd" "$work/err.log"
    start_promsim "$work/chip.bin"
    printf 'comport = 1\nsetspeed = e100\n' >"$work/job.cmd"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" \
        "cd '$work' && env TERM=xterm VELM_COM1='$link' '$velm' job.cmd 2>err.log; echo velm-ended-\$?; stty -a | tr ' ;' '\n\n' | grep -x -e '-\\?icanon' -e '-\\?echo'; sleep 600"
    wait_for "velm-ended-1" 30
    pass "$what: velm ended with status 1"
    if grep -q ' ChangeSpeed .*arg=01' "$work/commands.log"; then pass "$what: the batch set 57600"; else
        fail "$what: the batch speed" "$(grep ChangeSpeed "$work/commands.log")"
    fi
    local last
    last=$(grep ' ChangeSpeed ' "$work/commands.log" | tail -1)
    case $last in
    *arg=06*ok*) pass "$what: the programmer was brought back to 9600" ;;
    *) fail "$what: the last speed change" "$last" ;;
    esac
    local size
    size=$(stat -c %s "$work/ram.tmp" 2>/dev/null || echo missing)
    if [ "$size" = 0 ]; then pass "$what: ram.tmp emptied"; else fail "$what: ram.tmp" "$size"; fi
    if grep -q 'ComPort = 1' "$work/norba.cmd" 2>/dev/null; then pass "$what: the settings were saved"; else
        fail "$what: norba.cmd" "$(cat "$work/norba.cmd" 2>&1)"
    fi
    if screen | grep -qx 'icanon' && screen | grep -qx 'echo'; then pass "$what: the terminal was given back"; else
        fail "$what: terminal modes" "$(screen | tail -4)"
    fi
    tmux_end
    stop_promsim
}

# Cut inside the eprom menu's items: the end of the file comes too early.
head -c 700 "$source_dir/norba.mnu" >"$work/norba.mnu"
run_with_menu_file "truncated norba.mnu"
if grep -q '^velm: norba.mnu: riga 2[0-9]: Terminazione inattesa del file in lettura !$' "$work/err.log"; then
    pass "truncated norba.mnu: standard error names the file, the line and the reason"
else
    fail "truncated norba.mnu: standard error" "$(cat "$work/err.log")"
fi

rm -f "$work/norba.mnu"
run_with_menu_file "missing norba.mnu"
if grep -q '^velm: norba.mnu: No such file or directory$' "$work/err.log"; then
    pass "missing norba.mnu: standard error names the file and the reason"
else
    fail "missing norba.mnu: standard error" "$(cat "$work/err.log")"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
