#!/usr/bin/env bash
# What the menus say after an operation, in tmux at 80 x 25 with promsim at
# the pace of a real 9600-baud line: the file-name field after "programma
# da File" open on a screen without menus and shown as a field; the line
# over the bar naming the phase and the bytes done of the total while no
# menu is on the screen; Esc during the run giving "Interrotto: eprom non
# verificata" and no bar left behind; a whole run with its read-back giving
# "Programmazione e verifica riuscite", a read "Lettura completata" and an
# equal compare "Confronto: nessuna differenza", each until the next key;
# Esc during a read giving "Interrotto: lettura incompleta".
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1
# 2 KB of data: a few seconds at 9600 baud, long enough to stop.
if ! srec_cat -generate 0 0x800 -repeat-string "velm outcomes " -o big.hex -intel 2>/dev/null; then
    echo "FAIL srec_cat could not make the test file"
    exit 1
fi
printf 'comport = 1\nepromtype = 0\nepromaddress = 0\nrambaseaddress = 0\nblocklength = 800\nfilename = big.hex\n' \
    >norba.cmd

start_promsim "$work/chip.bin" --wire-time
start_velm "VELM_COM1=$link"
wait_for "Percorso  = "

# bar_rows_clear: neither the count over the bar nor the bar is left.
bar_rows_clear() { ! row 13 | grep -qE "Programmazione|Rilettura|Lettura|Confronto" && ! row 14 | grep -q "%"; }

# ---- programming from the file, stopped with Esc ----
entry eprom 1
pick dadove 1
wait_field "Nome file = "
if dropdown_open eprom; then fail "the name is asked under the open eprom menu"; else
    pass "the name is asked on a screen without menus"
fi
keys Enter
wait_for "Programmazione: " 30
if row 13 | grep -qE "Programmazione: [0-9A-F]{5}h di 00800h byte"; then pass "the line over the bar: phase and bytes"; else
    fail "the line over the bar" "$(row 13)"
fi
if row 14 | grep -qE "0% [░█]{68} 100%"; then pass "the bar whole, no menu over it"; else fail "the bar" "$(row 14)"; fi
if dropdown_open eprom; then fail "a menu is open under the bar"; else pass "no menu is open while the bar runs"; fi
keys Escape
wait_for "Interrotto: eprom non verificata" 30
if bar_rows_clear; then pass "Esc: no bar left behind"; else fail "Esc: the bar rows" "$(row 13; row 14)"; fi

# The next key takes the notice away and goes to the menus as ever.
entry eprom 1
if row 24 | grep -qF "Interrotto"; then fail "the notice outlives the next key" "$(row 24)"; else
    pass "the next key takes the notice away"
fi

# ---- a whole run with its read-back ----
pick dadove 1
wait_field "Nome file = "
keys Enter
wait_for "Rilettura: " 60
if row 13 | grep -qE "Rilettura: [0-9A-F]{5}h di 00800h byte"; then pass "the read-back names its phase"; else
    fail "the read-back's line" "$(row 13)"
fi
wait_for "Programmazione e verifica riuscite" 60
if bar_rows_clear; then pass "programmed: the bar rows are cleared"; else fail "programmed: the bar rows" "$(row 13; row 14)"; fi

# ---- read into the RAM image, then compare: equal ----
entry eprom 6
pick adove 0
wait_for "Lettura: " 30
wait_for "Lettura completata" 60
pass "read: its line and its notice"
entry eprom 7
wait_for "Confronto: " 30
wait_for "Confronto: nessuna differenza" 60
if bar_rows_clear; then pass "compare: its notice, the bar rows cleared"; else fail "compare: the bar rows" "$(row 13; row 14)"; fi

# ---- a read into the RAM image, stopped with Esc: not a whole read ----
entry eprom 6
pick adove 0
wait_for "Lettura: " 30
keys Escape
wait_for "Interrotto: lettura incompleta" 30
if row 24 | grep -qF "Lettura completata"; then fail "a stopped read called complete" "$(row 24)"; else
    pass "Esc during a read: the read is called incomplete"
fi
if bar_rows_clear; then pass "stopped read: no bar left behind"; else fail "stopped read: the bar rows" "$(row 13; row 14)"; fi

entry file 4
wait_for "velm-ended-1" 30
pass "quit from the file menu"

stop_promsim
if cmp -s <(head -c 2048 chip.bin) <(srec_cat big.hex -intel -fill 0xFF 0 0x800 -o - -binary 2>/dev/null); then
    pass "the part holds the file"
else
    fail "the part does not hold the file"
fi

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
