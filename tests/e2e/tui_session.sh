#!/usr/bin/env bash
# A whole job done through the menus of the real velm, in tmux at 80 x 25,
# with promsim as the programmer on COM1: take the port and a speed, choose
# the device type, program from a HEX file and from the RAM image, read the
# chip back into the image, change a byte in the hex editor and see it in
# both of its areas, save the block to a file, compare (equal, then after
# the change unequal), quit. Then the chip image promsim writes when it is
# stopped, the saved file and the saved norba.cmd must hold what was done.
set -uo pipefail
. "$(dirname "$0")/tui_lib.bash"

cd "$work" || exit 1
# Sixteen bytes at 0000h, "0123456789ABCDEF".
printf ':10000000303132333435363738394142434445464E\r\n:00000001FF\r\n' >test.hex
# The batch takes COM1: its menu entry does nothing while COM1 is the
# selected port.
printf 'comport = 1\n' >norba.cmd

start_promsim "$work/chip.bin"
start_velm "VELM_COM1=$link"
wait_for "Percorso  = "
pass "the status screen is up"

# ---- connect: COM1 taken by the batch, then 19200 baud ----
entry impostazioni 4
wait_closed impostazioni
entry impostazioni 0
pick velocita 1
wait_closed impostazioni
wait_for "19200 Baud"
pass "COM1 taken and 19200 baud agreed"

# ---- device type: the third of the type menu, an 87C52 ----
entry eprom 0
pick tipieprom 2
wait_closed eprom
wait_for "Tipo di Eprom = Intel 87C52"
pass "device type chosen"

# ---- program from the file, named in the prompt ----
entry eprom 1
pick dadove 1
wait_field "Nome file = "
type_text "test.hex"
keys Enter
wait_for "Programmazione e verifica riuscite" 60
expect_screen "file name on the status screen" "Nome file = test.hex"

# ---- addresses: EPROM start 100h, RAM start 0, block of 10h ----
entry eprom 3
type_text "00100"
wait_closed eprom
entry eprom 5
type_text "00010"
wait_closed eprom
wait_for "Indirizzo iniziale MCS-51 =   00100"
wait_for "Lunghezza del blocco =        00010"
wait_for "Indirizzo finale in RAM =     0000F"
pass "addresses set"

# ---- the hex editor: sixteen letters into page 0, seen in both areas ----
entry ram 0
wait_for "<TAB> = esadecimale/testo"
# The cursor's cells are shown in reverse video, blinking terminal or not:
# on the first row of bytes, a reverse attribute just before "FF".
esc=$'\e'
reverse_then_f="${esc}\\[([0-9]+;)*7(;[0-9]+)*m(${esc}\\[[0-9;]*m)*F"
if screen_attributes | sed -n 5p | grep -qE "$reverse_then_f"; then
    pass "the editor's cursor is in reverse video"
else
    fail "no reverse-video cursor" "$(screen_attributes | sed -n 5p | cat -v)"
fi
keys IC
wait_for "Inserimento"
type_text "4142434445464748494A4B4C4D4E4F50"
wait_for "4142434445464748494A4B4C4D4E4F50"
expect_screen "typed bytes in the character area" "ABCDEFGHIJKLMNOP"
keys Escape
wait_closed ram

# ---- program from the RAM image: 16 bytes to EPROM 100h ----
entry eprom 1
pick dadove 0
wait_for "Programmazione e verifica riuscite" 60

# ---- read EPROM 0..Fh into the image at 200h, then compare: equal ----
entry eprom 3
type_text "00000"
wait_closed eprom
entry ram 1
type_text "00200"
wait_closed ram
wait_for "Indirizzo iniziale in RAM =   00200"
entry eprom 6
pick adove 0
wait_for "Lettura completata" 60
entry eprom 7
wait_for "Confronto: nessuna differenza" 60
pass "compare of equal data says so"

# ---- the editor opens on page 200h: the chip's bytes; change the first ----
entry ram 0
wait_for "<TAB> = esadecimale/testo"
wait_for "30313233343536373839414243444546"
expect_screen "read-back bytes in the character area" "0123456789ABCDEF"
type_text "5A"
wait_for "5A313233343536373839414243444546"
expect_screen "changed byte in the character area" "Z123456789ABCDEF"
keys Escape
wait_closed ram

# ---- save the block to a file ----
entry ram 6
wait_field "Nome file = "
type_text "saved.bin"
keys Enter
wait_closed ram 30

# ---- compare again: the changed byte is found ----
entry eprom 7
wait_for "Errore di confronto all' indirizzo 00000" 60
keys Space
wait_gone "Errore di confronto" 30
pass "compare finds the changed byte"

# ---- quit from the file menu ----
entry file 4
wait_for "velm-ended-1" 30
pass "quit from the file menu, exit status 1"

stop_promsim
expected_chip() {
    printf '0123456789ABCDEF'
    head -c $((0x100 - 16)) /dev/zero | tr '\0' '\377'
    printf 'ABCDEFGHIJKLMNOP'
}
if cmp -s <(head -c $((0x110)) chip.bin) <(expected_chip); then
    pass "chip holds the file at 0 and the RAM block at 100h"
else
    fail "chip image" "$(od -A x -t x1 -N 288 chip.bin | head -20)"
fi
if cmp -s saved.bin <(printf 'Z123456789ABCDEF'); then
    pass "saved file holds the changed block"
else
    fail "saved file" "$(od -A x -t x1 saved.bin 2>&1 | head -5)"
fi
config=$(tr -d '\r' <norba.cmd)
for line in " ComPort = 1" " Identify" " EpromType = 04" " EpromAddress = 00000" " RamBaseAddress = 00200" \
    " RamTopAddress = 0020F" " FileName = saved.bin"; do
    if grep -qxF -- "$line" <<<"$config"; then pass "norba.cmd:$line"; else fail "norba.cmd lacks:$line" "$config"; fi
done

[ "$failures" -eq 0 ] || exit 1
echo "All checks passed."
