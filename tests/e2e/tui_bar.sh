#!/usr/bin/env bash
# The bar and the drop-downs of the real velm in tmux at 80 x 25 with the
# shipped menu file: the bar's text, Right opening the next drop-down, Left
# in a drop-down moving the bar back, hot letters in either case, Esc that
# closes a drop-down and does not end the program on the bar, the command
# shell run in the plain terminal and the screen whole again after it, and
# the quit entry that ends the program.
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1
: >norba.cmd
start_velm SHELL=/bin/sh
wait_for "Percorso  = "

if row 2 | grep -qF "║ File    Eprom MCS-51      Ram immagine    Impostazioni "; then
    pass "the bar shows its four items"
else
    fail "bar text" "$(row 2)"
fi

keys Right
wait_open eprom
expect_screen "Right opens the eprom menu" "Tipo di eprom ..."
expect_screen "eprom's last item" "comando 12h"
keys Down Down
keys Left
wait_open file
if screen | grep -qF "Tipo di eprom"; then fail "Left leaves the eprom menu on the screen"; else pass "Left closes eprom"; fi
expect_screen "Left opens the file menu" "Nome del file oggetto"
keys Escape
wait_closed file
pass "Esc closes a drop-down"

keys i
wait_open impostazioni
expect_screen "a lower-case hot letter opens its menu" "Velocita' seriale ..."
keys Escape
wait_closed impostazioni
keys Escape
sleep 0.5
expect_screen "Esc on the bar does not end the program" "Percorso  = "

selection[bar]=3  # where the hot letter left the bar
entry file 2
wait_for "Dare il comando exit per ritornare a VELM"
if screen | grep -qF "Percorso"; then fail "the shell runs over the menus"; else pass "the shell has the plain screen"; fi
type_text "echo shell-says-\$((6 * 7))"
keys Enter
wait_for "shell-says-42"
type_text "exit"
keys Enter
wait_for "Percorso  = "
wait_for "Indirizzo iniziale MCS-51 =   00000"
pass "back from the shell to a whole screen"

keys F
wait_open file
keys e
wait_for "velm-ended-1" 30
pass "the quit entry ends the program"

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
