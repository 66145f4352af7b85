#!/usr/bin/env bash
# -P sim: every operation of the command line on the built-in simulated
# programmer, no promsim and no serial device anywhere; its chip kept in
# the --sim-image file from one job to the next.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

s=(-p 87C52 -P sim --sim-image "$work/sim.img")
job "sim: blank check" 0 "${s[@]}" -B
:
job "sim: program" 0 "${s[@]}" -w fw.ihx
expect_out "sim: program" 'scritto: fw.ihx, 4096 byte da 00000 su Intel 87C52, verificato, [0-9.]+ s'
if cmp -s <(head -c 4096 sim.img) pattern.bin; then pass "sim: image byte for byte"; else fail "sim: image" "differs"; fi
job "sim: compare, read, identify" 0 "${s[@]}" -c fw.s19 -r back.ihx -i
srec_cat back.ihx -intel -o back.bin -binary 2>/dev/null
same_text "sim: read back, the whole part" part.bin back.bin
job "sim: not blank" 1 "${s[@]}" -B
cp pattern.bin other.bin
printf '\x00' | dd of=other.bin bs=1 seek=10 conv=notrunc 2>/dev/null
job "sim: compare difference" 1 "${s[@]}" -c other.bin
expect_err "sim: compare difference" "Errore di confronto all' indirizzo 0000A"
job "sim: an image of its own per file" 0 -p 87C52 -P sim --sim-image "$work/other.img" -B
job "sim: without an image file" 0 -p 87C52 -P sim -w fw.ihx -c fw.ihx
job "sim: --trace" 0 -p 87C52 -P sim --trace "$work/sim.trace" -i
expect_err "sim: --trace" "nessuna traccia con -P sim"

# Parts by name, by maker and name, by type code; the list.
for spec in "temic-87c52:Temic 87C52" "Temic87C52:Temic 87C52" "89c51:Atmel 89C51" "C:Atmel 89C51" "5:Temic 87C52" "0x8:Intel 87C54"; do
    job "part $spec" 0 -p "${spec%%:*}" -P sim -i
    expect_out "part ${spec%%:*}" "identificato: ${spec#*:}, programmatore \"[^\"]*\", firma [0-9A-F]{8}, [0-9.]+ s"
done
# Each part with the memory its data sheet gives.
job "part list" 0 -L
cat >parts.expected <<'LIST'
codice  parte          dimensione  programmazione
0       intel-87c51        4 KB    Tp=N*0.1ms N=25
1       temic-87c51        4 KB    Tp=N*0.1ms N=5
4       intel-87c52        8 KB    Tp=N*0.1ms N=25
5       temic-87c52        8 KB    Tp=N*0.1ms N=5
8       intel-87c54       16 KB    Tp=N*0.1ms N=5
C       atmel-89c51        4 KB    VPP=12.5v Tp=2ms
D       atmel-89c52        8 KB    VPP=12.5v Tp=2ms
LIST
same_text "part list: seven parts and their sizes" parts.expected out.log
job "help" 0 -p 87C52 --help
if head -1 out.log | grep -q 'USO : velm' && grep -q -- '--sim-image' out.log && grep -q 'Stato di uscita' out.log; then
    pass "help: both ways to start velm, the exit statuses"; else fail "help" "$(head -3 out.log)"; fi
no_files_left "sim"
finish
