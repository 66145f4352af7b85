#!/usr/bin/env bash
# The full screen on the terminals users have, in tmux at 80 x 25: a serial
# device that cannot be opened leaves the screen untouched and is named on
# standard error once the screen is given back; under TERM=vt100 (no
# colours) the selection bar is reverse video; under TERM=screen the colour
# picker marks the chosen cell in the cells themselves; a key sequence the
# terminal description does not list (Home as ESC [ 1 ~ under TERM=xterm)
# does not cancel an entry field; keys typed over the "too small" notice
# are ignored.
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1

# fresh_start [VAR=value ...]: a new velm on an empty norba.cmd (a run saves
# its settings there, the COM2 choice among them).
fresh_start() {
    end_session
    : >norba.cmd
    selection=()
    start_velm "$@"
    wait_for "Percorso  = "
}

# --- COM2 missing: nothing raw over the cells, the reason after the end ---
fresh_start "VELM_COM2=$work/no-such-tty"
entry impostazioni 5
wait_for "COM2"
sleep 0.5
if screen | grep -qF "no-such-tty"; then fail "the device error is written over the screen"; screen; else
    pass "the device error stays off the screen"
fi
expect_screen "the status frame is whole" "Indirizzo iniziale MCS-51 =   00000"
keys F
wait_open file
keys e
wait_for "velm-ended-1" 30
if screen | grep -qF "velm: $work/no-such-tty: No such file or directory"; then
    pass "the device error is named once the screen is given back"
else
    fail "the device error after the end" "$(screen | tail -5)"
fi

# --- an unlisted sequence is swallowed whole ---
fresh_start
entry eprom 3
wait_for "Indirizzo iniziale in EPROM = "
type_text "1"
keys Home
type_text "2"
keys Enter
wait_for "Indirizzo iniziale MCS-51 =   00012"
pass "Home unknown to TERM=xterm neither cancels the field nor types into it"

# --- keys over the "too small" notice do nothing ---
tmux -L "$socket" resize-window -t "$session" -x 70 -y 20
wait_for "Terminale troppo piccolo"
type_text "Fe"
keys Enter
sleep 0.5
tmux -L "$socket" resize-window -t "$session" -x 80 -y 25
wait_for "Percorso  = "
sleep 0.5
if screen | grep -qF "velm-ended"; then fail "keys typed over the notice ran the quit entry"; else
    pass "keys typed over the notice are ignored"
fi

# --- TERM=vt100: the highlighted bar item in reverse video ---
fresh_start TERM=vt100
bar_row=$(screen_attributes | sed -n 2p)
if grep -qE $'\e\\[([0-9]+;)*7m +(\e\\[[0-9;]*m)*F' <<<"$bar_row"; then pass "TERM=vt100: the bar's selection is reverse video"; else
    fail "TERM=vt100: the bar" "$(od -c <<<"$bar_row" | head -8)"
fi
if grep -qE $'\e\\[([0-9]+;)*7m' <<<"$(screen_attributes | sed -n 10p)"; then
    fail "TERM=vt100: plain status text in reverse video"
else
    pass "TERM=vt100: plain text stays plain"
fi

# --- TERM=screen: the picker's mark in the cells ---
fresh_start TERM=screen
entry impostazioni 3
wait_for "Testo normale"
pick colori 0
wait_for "RRRRRRRRRRRRRRRR"
# Text colour 02h: foreground 2, background 0, the cell at column 13, row 6.
line=$(row 6)
if [ "${line:9:18}" = "►RR■RRRRRRRRRRRRR◄" ]; then pass "TERM=screen: the chosen cell is marked"; else
    fail "TERM=screen: the mark" "${line:9:18}"
fi
line=$(row 5)
if [ "${line:12:1}" = "▼" ]; then pass "TERM=screen: the column is marked on the frame"; else fail "TERM=screen: column mark" "$line"; fi
keys Right
sleep 0.5
line=$(row 6)
if [ "${line:9:18}" = "►RRR■RRRRRRRRRRRR◄" ]; then pass "TERM=screen: the mark follows the arrow keys"; else
    fail "TERM=screen: the mark after Right" "${line:9:18}"
fi
keys Escape

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
