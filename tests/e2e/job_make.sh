#!/usr/bin/env bash
# The Makefile rule of the README on promsim: `make flash` programs and
# verifies the firmware and goes on to the next command of the rule; on a
# part that fails (a used part that is not erased, a verify that differs)
# make stops there with an error.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

cp fw.ihx firmware.ihx
cat >Makefile <<MAKE
PORT ?= /dev/ttyUSB0
VELM ?= velm

flash: firmware.ihx
	\$(VELM) -p 87C52 -P \$(PORT) -w \$<
	touch flashed

verify: firmware.ihx
	\$(VELM) -p 87C52 -P \$(PORT) -c \$<
	touch verified
MAKE
mk() { timeout 120 make -s VELM="$velm" PORT="$work/com1" "$@" </dev/null >make.out 2>make.err; status=$?; }

start_promsim
mk flash
if [ "$status" -eq 0 ] && [ -e flashed ]; then pass "make flash: programs, verifies, goes on"; else
    fail "make flash" "$status $(cat make.err)"; fi
if grep -Eqx 'scritto: firmware.ihx, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s' make.out; then
    pass "make flash: the result line"; else fail "make flash: output" "$(cat make.out)"; fi
mk verify
if [ "$status" -eq 0 ] && [ -e verified ]; then pass "make verify: equal"; else fail "make verify" "$status $(cat make.err)"; fi
stop_promsim
chip_is "make flash" pattern.bin

# The firmware changed since: verify stops make.
rm -f verified
printf '\x00' | dd of=pattern.bin bs=1 seek=$((0x800)) conv=notrunc 2>/dev/null
srec_cat pattern.bin -binary -o firmware.ihx -intel 2>/dev/null
start_promsim
mk verify
if [ "$status" -ne 0 ] && [ ! -e verified ] && grep -q "Errore di confronto all' indirizzo 00800" make.err; then
    pass "make verify: a difference stops make"; else fail "make verify: a difference" "$status $(cat make.err)"; fi

# A used part that was not erased: the new firmware cannot be programmed,
# and is refused before a byte is burnt.
stop_promsim
rm -f flashed
head -c 524288 /dev/zero >chip.bin
start_promsim
mk flash
if [ "$status" -ne 0 ] && [ ! -e flashed ] && grep -q "non puo' ricevere il file: all' indirizzo 00000 la parte ha 00h, il file 03h" make.err; then
    pass "make flash: a part that fails stops make"; else fail "make flash: a failing part" "$status $(cat make.err)"; fi
no_files_left "make"
finish
