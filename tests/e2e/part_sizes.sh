#!/usr/bin/env bash
# Every part holds the memory its maker's data sheet gives: 87C51 (Intel
# and Temic) and 89C51 4 KB, 87C52 (both) and 89C52 8 KB, 87C54 16 KB. For
# each type, on -P sim, on promsim over a pty and through a command file:
# a file that fills the part exactly programs and verifies; one byte more
# is refused before the programmer is touched, naming that byte's address;
# -r with no length reads exactly the part; a difference, a byte that will
# not program and a programmed byte found by the blank check near the top
# of the part are named at their true address (above 2, 4 and 8 KB for the
# 87C51, 87C52 and 87C54), and the chip keeps nothing past its end.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

# code, -p name, maker and part as the result lines name them, bytes.
parts=(
    "0 87C51 Intel_87C51 4096"
    "1 temic-87c51 Temic_87C51 4096"
    "4 87C52 Intel_87C52 8192"
    "5 temic-87c52 Temic_87C52 8192"
    "8 87C54 Intel_87C54 16384"
    "C 89C51 Atmel_89C51 4096"
    "D 89C52 Atmel_89C52 8192"
)

hex5() { printf '%05X' "$1"; }
blank() { head -c "$1" /dev/zero | tr '\0' '\377'; }

# The files for a part of SIZE bytes: full (exactly the part), over (one
# byte more), diff (full with the byte at top changed), a chip image blank
# but for a programmed byte at top, and the blank rest of the 512 KB image.
make_files() {
    local size=$1
    awk -v n="$size" 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 13 + 5) % 251 }' </dev/null >full.bin
    srec_cat full.bin -binary -o full.ihx -intel 2>/dev/null
    cp full.ihx full.hex
    { cat full.bin; printf '\x5a'; } >over.bin
    srec_cat over.bin -binary -o over.ihx -intel 2>/dev/null
    cp over.ihx over.hex
    top=$((size - 0x0D))
    cp full.bin diff.bin
    printf '\x00' | dd of=diff.bin bs=1 seek="$top" conv=notrunc 2>/dev/null
    { blank "$top"; printf '\x00'; blank $((0x80000 - top - 1)); } >top-programmed.img
    blank $((0x80000 - size)) >rest.bin
}

# chip_holds NAME: promsim's image (stopped) is the file in the part and
# FFh past its end.
chip_holds() {
    if cmp -s chip.bin <(cat full.bin rest.bin); then pass "$1: the chip holds the file, nothing past its end"; else
        fail "$1: the chip" "$(cmp chip.bin <(cat full.bin rest.bin) 2>&1 | head -1)"
    fi
}
no_write_sent() {
    if tr -d '\r' <promsim.log | grep -q 'WriteBlock'; then fail "$1: nothing programmed" "$(grep -c WriteBlock promsim.log)"; else
        pass "$1: nothing programmed"; fi
}

for entry in "${parts[@]}"; do
    read -r code name label size <<<"$entry"
    label=${label/_/ }
    make_files "$size"
    at=$(hex5 "$top")
    last=$(printf '%lX' "$size")

    # ---- -P sim ----------------------------------------------------------
    s=(-p "$name" -P sim --sim-image sim.img)
    rm -f sim.img
    job "sim $name: exact fill" 0 "${s[@]}" -w full.ihx
    expect_out "sim $name: exact fill" "scritto: full.ihx, $size byte da 00000 su $label, verificato, [0-9.]+ s"
    job "sim $name: one byte more" 2 -p "$name" -P sim --sim-image untouched.img -w over.ihx
    expect_err "sim $name: one byte more" "velm: over.ihx: dati oltre la fine della parte ($size byte) all' indirizzo $last"
    if [ -e untouched.img ]; then fail "sim $name: one byte more: the programmer untouched" "image written"; else
        pass "sim $name: one byte more: the programmer untouched"; fi
    job "sim $name: -r with no length" 0 "${s[@]}" -r back.bin
    expect_out "sim $name: -r with no length" "letto: back.bin, $size byte da 00000 di $label, due letture uguali, [0-9.]+ s"
    same_text "sim $name: -r reads exactly the part" full.bin back.bin
    job "sim $name: -B with no length" 1 "${s[@]}" -B
    expect_err "sim $name: -B" "non vuota all' indirizzo 00000"
    job "sim $name: a difference at the top" 1 "${s[@]}" -c diff.bin
    expect_err "sim $name: a difference at the top" "Errore di confronto all' indirizzo $at"
    job "sim $name: the last 10h bytes" 0 "${s[@]}" -a "$(printf '%X' $((size - 16)))" -r tail.bin
    same_text "sim $name: the last 10h bytes" <(tail -c 16 full.bin) tail.bin
    job "sim $name: -a at the end" 2 "${s[@]}" -a "$last" -r x.bin
    expect_err "sim $name: -a at the end" "indirizzo oltre la fine della parte"
    job "sim $name: -l one past the end" 2 "${s[@]}" -a 1 -l "$last" -r x.bin
    expect_err "sim $name: -l one past the end" "l'intervallo va oltre la fine della parte"

    # ---- promsim over a pty ----------------------------------------------
    p=(-p "$name" -P "$work/com1")
    rm -f chip.bin
    start_promsim --log "$work/promsim.log"
    job "pty $name: one byte more" 2 "${p[@]}" -w over.ihx
    expect_err "pty $name: one byte more" "velm: over.ihx: dati oltre la fine della parte ($size byte) all' indirizzo $last"
    if [ -s promsim.log ]; then fail "pty $name: one byte more: nothing sent" "$(head -2 promsim.log)"; else
        pass "pty $name: one byte more: nothing sent"; fi
    job "pty $name: exact fill" 0 "${p[@]}" -w full.ihx
    expect_out "pty $name: exact fill" "scritto: full.ihx, $size byte da 00000 su $label, verificato, [0-9.]+ s"
    job "pty $name: -r with no length" 0 "${p[@]}" -V -r back.bin
    expect_out "pty $name: -r with no length" "letto: back.bin, $size byte da 00000 di $label, una lettura \(-V\), [0-9.]+ s"
    same_text "pty $name: -r reads exactly the part" full.bin back.bin
    stop_promsim
    chip_holds "pty $name"
    rm -f chip.bin
    start_promsim --fail-at "$(printf '%X' "$top")"
    job "pty $name: a byte at the top will not program" 1 "${p[@]}" -w full.ihx
    expect_err "pty $name: a byte at the top will not program" "non programmabile all' indirizzo $at"
    stop_promsim

    # ---- a command file on promsim ---------------------------------------
    batch() {
        {
            printf 'comport = 1\nsetspeed = E100\nepromtype = %s\nepromaddress = 0\n' "$code"
            printf '%s\n' "$@"
            printf 'stop\n'
        } >job.cmd
        run_velm "" job.cmd
    }
    rm -f chip.bin
    start_promsim --log "$work/promsim.log"
    batch "filename = over.hex" "epromprogram"
    if tr -d '\r' <out.log | grep -qx "Eprom non programmabile all' indirizzo 0*$last" &&
        grep -Fq "dati oltre la fine dell' eprom all' indirizzo $(hex5 "$size")" err.log; then
        pass "batch $name: one byte more refused, its address named"; else
        fail "batch $name: one byte more" "$(tr -d '\r' <out.log | tail -2) $(cat err.log)"; fi
    no_write_sent "batch $name: one byte more"
    batch "filename = full.hex" "epromprogram"
    if tr -d '\r' <out.log | grep -qx 'EpromVerify : Pass'; then pass "batch $name: exact fill verified"; else
        fail "batch $name: exact fill" "$(tr -d '\r' <out.log | tail -3) $(cat err.log)"; fi
    stop_promsim
    chip_holds "batch $name"
    cp top-programmed.img chip.bin
    start_promsim
    batch "verifyifempty"
    if tr -d '\r' <out.log | grep -qx "VerifyIfEmpty : not empty at address $at"; then pass "batch $name: not blank at the top, at its address"; else
        fail "batch $name: blank check" "$(tr -d '\r' <out.log | tail -3)"; fi
    stop_promsim
done

finish
