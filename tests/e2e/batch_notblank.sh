#!/usr/bin/env bash
# A chip that is not blank where the file needs a 1: programming fails at
# that byte, the message and the retry prompt take their keys from standard
# input (one retry with Enter, then a refusal), and the batch stops with
# "Eprom non programmabile all' indirizzo " and the address within the
# part. Nothing after it runs; the configuration is still saved.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

cp "$fixtures/test.hex" "$work/test.hex"
# Blank but for a 00h at 023h, where test.hex has 13h.
head -c $((0x80000)) /dev/zero | tr '\0' '\377' >chip.bin
printf '\000' | dd of=chip.bin bs=1 seek=$((0x23)) conv=notrunc status=none

cat >job.cmd <<'CMD'
comport = 1
epromtype = 0
epromaddress = 0
filename = test.hex
epromprogram
epromcompare
ramon
CMD

start_promsim
# Message, Enter at the prompt; message again, "n" at the prompt.
run_velm $' \r n' job.cmd
stop_promsim
expect_status "not blank"

prompts=$(grep -c '<Enter>-riprova  <nonEnter>-annulla  Tasto > $' out.log)
if [ "$prompts" -eq 2 ]; then pass "not blank: retried once from standard input, then refused"; else
    fail "not blank: retry prompts" "$prompts"
fi
if [ "$(tail -n 2 out.log | head -n 1)" = "Eprom non programmabile all' indirizzo 00023" ]; then
    pass "not blank: the failing address within the part, and nothing ran after it"
else
    fail "not blank: the end of the log" "$(tail -n 3 out.log)"
fi
if [ "$(tail -n 1 out.log)" = "Attendere il salvataggio della configurazione" ]; then
    pass "not blank: then the shutdown"
else
    fail "not blank: the last line" "$(tail -n 1 out.log)"
fi
if grep -q '^RamOn$' out.log; then fail "not blank: the batch went on"; fi
if [ -s err.log ]; then fail "not blank: standard error" "$(cat err.log)"; else pass "not blank: no menus were tried"; fi
same_log "not blank: the log" notblank.log
expect_config "not blank" notblank.config
expect_empty_ram "not blank"
finish
