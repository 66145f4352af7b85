#!/usr/bin/env bash
# One-line jobs that must look before they act, on promsim over a real pty:
# the part check of -B and -i (an empty socket, another part; -F lets them
# through), -p auto on every type and on a signature of none, the dry run
# -n that leaves the chip byte for byte as it was, a part that is not blank
# (one that can take the file, one that cannot: refused with nothing
# written, one that holds it already), -a applying to the operations after
# it, and --help/--version anywhere ending with 0.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

p=(-p 87C52 -P "$work/com1")
blank_chip() { head -c 4096 /dev/zero | tr '\0' '\377'; }

# ---- -B and -i hold the part to its type --------------------------------------
for case in "FFFFFFFF|empty socket|zoccolo vuoto" "1E51FF00|another part|firma 1e51ff00h diversa da quella del tipo"; do
    IFS='|' read -r signature what said <<<"$case"
    stop_promsim; rm -f chip.bin
    start_promsim --signature "$signature"
    job "$what: -B" 1 "${p[@]}" -B
    expect_err "$what: -B" "$said"
    job "$what: -i" 1 "${p[@]}" -i
    expect_err "$what: -i" "$said"
    job "$what: -B -F" 0 "${p[@]}" -F -B
    job "$what: -i -F" 0 "${p[@]}" -F -i
done
expect_out "another part: -i -F names what is there" 'identificato: Atmel 89C51, programmatore "[^"]*", firma 1E51FF00, [0-9.]+ s'

# ---- -p auto ------------------------------------------------------------------
for case in "89870000|Intel 87C51" "58589E00|Temic 87C51" "89530000|Intel 87C52" "5858AD00|Temic 87C52" \
    "89585400|Intel 87C54" "1E51FF00|Atmel 89C51" "1E52FF00|Atmel 89C52"; do
    IFS='|' read -r signature name <<<"$case"
    stop_promsim; rm -f chip.bin
    start_promsim --signature "$signature"
    job "-p auto on $name" 0 -p auto -P "$work/com1" -B -i
    expect_err "-p auto on $name" "velm: -p auto: $name"
    if grep -q "^vuota: $name da 00000" out.log && grep -q "^identificato: $name, " out.log; then
        pass "-p auto on $name: the operations on $name"; else fail "-p auto on $name" "$(cat out.log)"; fi
done
stop_promsim; rm -f chip.bin
start_promsim --signature 12345678
job "-p auto on an unknown signature" 1 -p auto -P "$work/com1" -w fw.ihx
expect_err "-p auto on an unknown signature" "velm: -p auto: firma 12345678h di nessun tipo conosciuto"
stop_promsim; rm -f chip.bin
start_promsim --signature FFFFFFFF
job "-p auto on an empty socket" 1 -p auto -P "$work/com1" -B
expect_err "-p auto on an empty socket" "zoccolo vuoto"
stop_promsim
if cmp -s <(head -c 4096 chip.bin) <(blank_chip); then pass "-p auto refused: nothing programmed"; else
    fail "-p auto refused" "the chip changed"; fi

# ---- the dry run -n -----------------------------------------------------------
rm -f chip.bin
start_promsim
job "dry run on a blank part" 0 "${p[@]}" -n -w fw.ihx -r dry.hex
# Each line whole (expect_out takes any line for any pattern).
if [ "$(wc -l <out.log)" -eq 2 ] &&
    grep -Eqx "prova \(-n\): scriverebbe fw.ihx, 4096 byte da 00000 a 00FFF su Intel 87C52; la parte e' vuota; circa [0-9.]+ s a 57600 baud; nulla e' stato scritto" out.log &&
    grep -Eqx "prova \(-n\): leggerebbe 8192 byte da 00000 a 01FFF di Intel 87C52 in dry.hex \(ihex\); circa [0-9.]+ s a 57600 baud; nessun file scritto" out.log; then
    pass "dry run: what a real run would do, each line"; else fail "dry run" "$(cat out.log)"; fi
stop_promsim
if cmp -s chip.bin <(head -c "$(stat -c %s chip.bin)" /dev/zero | tr '\0' '\377') && [ ! -e dry.hex ]; then
    pass "dry run: the chip image byte-identical (blank), no file written"; else fail "dry run" "the chip changed or dry.hex made"; fi
start_promsim --signature 1E51FF00
job "dry run on another part" 1 "${p[@]}" -n -w fw.ihx
expect_err "dry run on another part" "diversa da quella del tipo"

# ---- a part that is not blank -------------------------------------------------
# The part holds half the image already: it can take the rest.
stop_promsim; rm -f chip.bin
head -c 2048 pattern.bin >half.bin
start_promsim
job "half programmed" 0 "${p[@]}" -w half.bin
stop_promsim
cp chip.bin chip.before
start_promsim
job "dry run on a part that can take the file" 0 "${p[@]}" -n -w fw.ihx
expect_out "dry run, not blank" ".*la parte non e' vuota ma puo' ricevere il file.*"
stop_promsim
if cmp -s chip.bin chip.before; then pass "dry run on a programmed part: chip byte-identical"; else fail "dry run" "chip changed"; fi
start_promsim
job "a part that can take the file" 0 "${p[@]}" -w fw.ihx
expect_out "can take it" 'scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, verificato, su una parte non vuota che poteva riceverlo, [0-9.]+ s'
stop_promsim
chip_is "a part that can take the file" pattern.bin

# The part holds the image: nothing burnt.
start_promsim --log "$work/promsim.log"
job "a part that holds the file" 0 "${p[@]}" -w fw.ihx
expect_out "holds it" "gia' scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, la parte li contiene: nulla da scrivere, [0-9.]+ s"
if grep -q WriteBlock promsim.log; then fail "holds it: nothing programmed" "$(grep -c WriteBlock promsim.log) blocks"; else
    pass "holds it: not a byte programmed"; fi

# A byte whose 0 bits the file wants as 1: refused, nothing written.
cp pattern.bin other.bin
printf '\xff' | dd of=other.bin bs=1 seek=$((0x123)) conv=notrunc 2>/dev/null
stop_promsim
cp chip.bin chip.before
start_promsim --log "$work/promsim.log"
job "a part that cannot take the file" 1 "${p[@]}" -w other.bin
want=$(printf "all' indirizzo 00123 la parte ha %02Xh, il file FFh" $(((0x123 * 7 + 3) % 256)))
expect_err "cannot take it: first address and both bytes" "$want"
expect_err "cannot take it: nothing written" "nulla e' stato scritto"
stop_promsim
if cmp -s chip.bin chip.before && ! grep -q WriteBlock promsim.log; then
    pass "cannot take it: the chip image before and after equal"; else fail "cannot take it" "the chip changed"; fi

# ---- -v: each line says what it shows, one verify line -------------------------
stop_promsim; rm -f chip.bin
start_promsim
job "verbose programming" 0 "${p[@]}" -v -w fw.ihx
if [ "$(grep -c '^EpromVerify : Pass$' err.log)" -eq 1 ] && grep -qx 'firma della parte: 89530000' err.log &&
    grep -Eqx 'informazioni del programmatore:( [0-9A-F]{2})+' err.log; then
    pass "verbose: one verify line, the signature and information labelled"; else fail "verbose" "$(cat err.log)"; fi

# ---- -c with differences: how many, and the first few ----------------------------
cp pattern.bin three.bin
for at in 10 200 FFF; do printf '\x00' | dd of=three.bin bs=1 seek=$((0x$at)) conv=notrunc 2>/dev/null; done
job "compare with three differences" 1 "${p[@]}" -w fw.ihx -c three.bin
expect_err "three differences: the first" "velm: Intel 87C52: Errore di confronto all' indirizzo 00010"
expect_err "three differences: counted and listed" "velm: Intel 87C52: 3 byte differiscono dal file, a 00010, 00200, 00FFF"

# ---- positional -a -----------------------------------------------------------
rm -f chip.bin
head -c 16 pattern.bin >small.bin
start_promsim
job "-a applies to the operations after it" 0 "${p[@]}" -a 100 -w small.bin -a 0 -l 200 -r low.bin
stop_promsim
if cmp -s <(head -c 16 <(tail -c +257 chip.bin)) small.bin && [ "$(stat -c %s low.bin)" -eq 512 ] &&
    cmp -s <(tail -c +257 low.bin | head -c 16) small.bin; then
    pass "-a 100 -w, then -a 0 -l 200 -r: written at 100, read from 0"; else fail "positional -a" "$(od -An -tx1 low.bin | head -3)"; fi
job "-a after the last operation" 2 "${p[@]}" -w small.bin -a 100
expect_err "-a after the last operation" "velm: -a: dopo l'ultima operazione"
job "an output name that tells no format" 2 "${p[@]}" -r dump.txt
expect_err "an output name that tells no format" "velm: dump.txt: il nome non dice il formato"
[ -e dump.txt ] && fail "no format: nothing written" "dump.txt exists"

# ---- "-": standard input, read whole before the programmer is touched ---------
stop_promsim; rm -f chip.bin
start_promsim
timeout 120 "$velm" "${p[@]}" -w - <fw.ihx >out.log 2>err.log
status=$?
if [ "$status" -eq 0 ] && grep -Eqx 'scritto: -, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s' out.log; then
    pass "cat fw.ihx | velm -w -: programmed"; else fail "-w -" "$status $(cat out.log err.log)"; fi
cat fw.s19 | timeout 120 "$velm" "${p[@]}" -c - >out.log 2>err.log
status=$?
if [ "$status" -eq 0 ]; then pass "cat fw.s19 | velm -c -: equal"; else fail "-c -" "$status $(cat err.log)"; fi
timeout 120 "$velm" "${p[@]}" -f bin -c - <pattern.bin >out.log 2>err.log
status=$?
if [ "$status" -eq 0 ]; then pass "velm -f bin -c - <pattern.bin: equal"; else fail "-f bin -c -" "$status $(cat err.log)"; fi
job "-w - with nothing on standard input" 2 "${p[@]}" -w -
job "-r -: not an output yet" 2 "${p[@]}" -f ihex -r -
if [ -e ./- ]; then fail "-r -: no file named -" "$(ls -l ./-)"; else pass "-r -: no file named -"; fi
stop_promsim
chip_is "-w -" pattern.bin
start_promsim

# ---- --help and --version anywhere --------------------------------------------
for args in "--help" "-p 87C52 --help" "-p 87C52 -w fw.ihx --help" "--version" "-p 87C52 -B --version" "-h"; do
    # shellcheck disable=SC2086
    job "velm $args" 0 $args
    if [ -s out.log ] && [ ! -s err.log ]; then pass "velm $args: printed on standard output"; else
        fail "velm $args" "$(cat out.log err.log | head -3)"; fi
done
job "velm ?" 1 "?"

no_files_left "every job"
finish
