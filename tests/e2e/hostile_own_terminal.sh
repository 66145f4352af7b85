#!/usr/bin/env bash
# The serial device must not be velm's own terminal: VELM_COM1 naming the
# terminal velm runs on (as /dev/ttyS0 does when it is the system console)
# is refused with one line, before any of its settings is changed, and the
# terminal is as it was afterwards (stty -a before and after).
set -uo pipefail
source "$(dirname "$0")/tui_lib.bash"

printf 'comport = 1\npause = "a key"\nstop\n' >"$work/job.cmd"
# own_terminal NAME DEVICE-EXPRESSION
own_terminal() {
    local what=$1 device=$2
    rm -f "$work/before" "$work/after" "$work/err.log"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" \
        "cd '$work' && stty -a >before; env TERM=xterm VELM_COM1=$device '$velm' job.cmd >out.log 2>err.log; echo velm-ended-\$?; stty -a >after; sleep 600"
    # Any prompt takes Enter; the pause and, before, "not connected".
    local deadline=$((SECONDS + 30))
    until screen | grep -q 'velm-ended-'; do
        if [ "$SECONDS" -gt "$deadline" ]; then fail "$what: velm did not end" "$(screen)"; break; fi
        sleep 0.5
        keys Enter
    done
    wait_for "velm-ended-1" 5
    pass "$what: velm ended with status 1"
    local deadline=$((SECONDS + 5))
    until [ -s "$work/after" ] || [ "$SECONDS" -gt "$deadline" ]; do sleep 0.1; done
    if cmp -s "$work/before" "$work/after"; then pass "$what: stty -a is the same before and after"; else
        fail "$what: the terminal was changed"; diff "$work/before" "$work/after" | head -10
    fi
    if grep -q "^velm: .*: e' il terminale di velm stesso: rifiutato, nessuna impostazione cambiata$" "$work/err.log"; then
        pass "$what: refused with a clear line"
    else
        fail "$what: standard error" "$(cat "$work/err.log")"
    fi
    if grep -qx 'Programmatore non connesso su questo comport !' "$work/out.log"; then
        pass "$what: no programmer on that port"
    else
        fail "$what: the log" "$(cat "$work/out.log")"
    fi
    tmux_end
}

own_terminal "own tty" '$(tty)'
# /dev/tty names the same terminal by another device number.
own_terminal "/dev/tty" /dev/tty

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
