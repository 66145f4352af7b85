#!/usr/bin/env bash
# velm's object files against the rest of the toolchain, both ways.
#
# Intel HEX (00/01 records, 16 and 32 data bytes a record) and S1, S2, S3
# files written by srec_cat and GNU objcopy, headers and count records
# included, must load into the RAM image with exactly their bytes; every
# record file velm saves (S3, Intel HEX, S1, S2, under each of their names)
# must be read by srec_cat and by objcopy, without a complaint, as exactly
# the bytes saved, and by velm itself. The RAM image side runs through
# bench_objtool, a thin front end to velm's own load and save.
#
# The tools are part of the test set-up (scripts/deps.sh installs them): a
# machine without them fails here rather than passing without checking.
set -uo pipefail

build=${VELM_BUILD_DIR:-build}
tool=$build/tests/bench_objtool
[ -x "$tool" ] || tool=$build/bench_objtool
if [ ! -x "$tool" ]; then
    echo "FAIL: bench_objtool not found under $build"
    exit 1
fi
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
for program in srec_cat objcopy cmp; do
    if ! command -v "$program" >/dev/null; then
        echo "FAIL: $program is missing (apt-get install srecord binutils)"
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1${2:+: $2}"; }

ff_bytes() { head -c "$1" /dev/zero | tr '\0' '\377'; }

# ---- files other tools wrote, loaded by velm -------------------------------

head -c 3000 /dev/urandom >data.bin
# Every byte value somewhere, FFh and 1Ah included.
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >>data.bin

# What the image must hold after loading data.bin placed at $1 with base 0.
expected_image() {
    srec_cat data.bin -binary -offset "$1" -fill 0xFF 0 0x80000 -o "expect-$1.bin" -binary 2>/dev/null
}

# load NAME FILE ADDRESS: velm loads FILE at base 0; the image must equal
# data.bin at ADDRESS in a sea of FFh.
load() {
    local name=$1 file=$2 address=$3
    [ -f "expect-$address.bin" ] || expected_image "$address"
    if ! output=$("$tool" load "$file" 0 image.bin 2>&1); then
        fail "$name" "velm refused the file: $output"
        return
    fi
    if cmp -s image.bin "expect-$address.bin"; then pass "$name"; else fail "$name" "image differs"; fi
}

srec_cat data.bin -binary -offset 0x1230 -o sc16.hex -intel -address-length=2 -obs=16
srec_cat data.bin -binary -offset 0x1230 -o sc32.hex -intel -address-length=2 -obs=32
srec_cat data.bin -binary -offset 0x1230 -o sc.ms1 -motorola -address-length=2
srec_cat data.bin -binary -offset 0x12340 -o sc.ms2 -motorola -address-length=3
srec_cat data.bin -binary -offset 0x7A000 -o sc.ms3 -motorola -address-length=4
srec_cat data.bin -binary -offset 0x1230 -execution-start-address=0x1230 -o scend.ms1 -motorola -address-length=2
srec_cat data.bin -binary -offset 0x7A000 -execution-start-address=0 -o scend.ms3 -motorola -address-length=4 -obs=16
objcopy -I binary -O ihex --change-section-address .data=0x1230 data.bin oc.hex
objcopy -I binary -O srec --change-section-address .data=0x1230 data.bin oc.ms1
objcopy -I binary -O srec --change-section-address .data=0x1230 --srec-len=32 data.bin oc32.ms1
objcopy -I binary -O srec --change-section-address .data=0x12340 data.bin oc.ms2
objcopy -I binary -O srec --srec-forceS3 --change-section-address .data=0x7A000 data.bin oc.ms3

# Make sure the files are of the forms we mean to test.
grep -q '^:10' sc16.hex && ! grep -qv '^:..\(....\)0[01]' sc16.hex || fail "srec_cat HEX 16 has other record types"
grep -q '^:20' sc32.hex && ! grep -qv '^:..\(....\)0[01]' sc32.hex || fail "srec_cat HEX 32 has other record types"
! grep -qv '^:..\(....\)0[01]' oc.hex || fail "objcopy HEX has other record types"
head -c 2 sc.ms1 | grep -q S0 || fail "srec_cat S1 has no header"
head -c 2 oc.ms3 | grep -q S0 || fail "objcopy S3 has no header"
grep -q '^S2' oc.ms2 || fail "objcopy did not write S2 records"

load "srec_cat HEX, 16 bytes a record" sc16.hex 0x1230
load "srec_cat HEX, 32 bytes a record" sc32.hex 0x1230
load "objcopy HEX" oc.hex 0x1230
load "srec_cat S1 (S0 header, S5 count, no S9)" sc.ms1 0x1230
load "srec_cat S1 with S9" scend.ms1 0x1230
load "srec_cat S2 (S0 header, S5 count)" sc.ms2 0x12340
load "srec_cat S3 (S0 header, S5 count)" sc.ms3 0x7A000
load "srec_cat S3 with S7, 16 bytes a record" scend.ms3 0x7A000
load "objcopy S1" oc.ms1 0x1230
load "objcopy S1, 32 bytes a record" oc32.ms1 0x1230
load "objcopy S2" oc.ms2 0x12340
load "objcopy S3" oc.ms3 0x7A000

# The same files with lower-case digits and LF line ends still load.
tr 'A-F' 'a-f' <sc.ms3 | tr -d '\r' | sed 's/^s/S/' >lower.ms3
load "srec_cat S3, lower case, LF" lower.ms3 0x7A000

# ---- files velm wrote, read by the other tools ------------------------------

head -c $((0x80000)) /dev/urandom >ram.bin
# A run of FFh in the middle, for the save that leaves such records out.
ff_bytes 4096 | dd of=ram.bin bs=1 seek=$((0x2000)) conv=notrunc status=none

# save NAME START LENGTH OUT [noff]: velm saves the range of ram.bin into
# OUT, in the format the name asks for; srec_cat and objcopy must read it
# back as exactly that range, and velm must load it back to the same bytes.
save() {
    local name=$1 start=$2 length=$3 out=$4 swap=${5:-}
    local from=$((start)) count=$((length))
    local sc_format oc_format closing
    case $out in
        *.ihx | *.ihex) sc_format=-intel oc_format=ihex closing=":00000001FF" ;;
        *.s19) sc_format=-motorola oc_format=srec closing="S9030000FC" ;;
        *.s28) sc_format=-motorola oc_format=srec closing="S804000000FB" ;;
        *) sc_format=-motorola oc_format=srec closing="S70500000000FA" ;;
    esac
    tail -c +$((from + 1)) ram.bin | head -c "$count" >slice.bin
    rm -f "$out"
    if ! output=$("$tool" save ram.bin "$(printf %X "$from")" "$(printf %X "$count")" "$out" $swap 2>&1); then
        fail "$name" "velm could not save: $output"
        return
    fi
    if [ "$(tail -c 16 "$out" | tr -d '\r\n' | tail -c ${#closing})" != "$closing" ]; then
        fail "$name" "the file does not end with $closing"
        return
    fi
    rm -f back-sc.bin back-oc.bin
    # srec_cat notes that the file has no S0 header. velm writes none on
    # purpose: older velm readers take any S0 for the end of the file.
    err=$(srec_cat "$out" $sc_format -fill 0xFF "$from" $((from + count)) \
        -offset -"$from" -o back-sc.bin -binary 2>&1)
    status=$?
    err=$(grep -v 'warning: no header record' <<<"$err")
    if [ "$status" -ne 0 ] || [ -n "$err" ]; then
        fail "$name (srec_cat)" "$err"
    elif cmp -s back-sc.bin slice.bin; then
        pass "$name (srec_cat)"
    else
        fail "$name (srec_cat)" "bytes differ"
    fi
    if ! err=$(objcopy -I $oc_format -O binary --gap-fill 0xFF "$out" back-oc.bin 2>&1) || [ -n "$err" ]; then
        fail "$name (objcopy -I $oc_format)" "$err"
    elif cmp -s back-oc.bin slice.bin; then
        pass "$name (objcopy -I $oc_format)"
    else
        fail "$name (objcopy -I $oc_format)" "bytes differ"
    fi
    # velm's own reader: the file loaded at base 0 puts the range back.
    if ! output=$("$tool" load "$out" 0 velm-back.bin 2>&1); then
        fail "$name (velm)" "$output"
    elif ! cmp -s <(tail -c +$((from + 1)) velm-back.bin | head -c "$count") slice.bin; then
        fail "$name (velm)" "bytes differ"
    else
        pass "$name (velm)"
    fi
}

for out in out.ms3 out.ihx out.ihex out.s37 out.srec out.mot; do
    save "velm $out, whole image" 0 0x80000 "$out"
    save "velm $out, 40 bytes at 100h" 0x100 40 "$out"
    save "velm $out, 1000 bytes at 7F000h" 0x7F000 1000 "$out"
    save "velm $out, last byte" 0x7FFFF 1 "$out"
    save "velm $out, across 64 KB" 0xFFF3 77 "$out"
done
save "velm out.s19, 2 KB" 0 0x800 out.s19
save "velm out.s19, up to FFFFh" 0xF000 0x1000 out.s19
save "velm out.s28, whole image" 0 0x80000 out.s28
save "velm S3, FFh records left out" 0x1000 0x3000 out.ms3 noff
records=$(grep -c '^S3' out.ms3)
if [ "$records" -eq $(((0x3000 - 4096) / 32)) ]; then
    pass "velm S3 leaves out the FFh records"
else
    fail "velm S3 leaves out the FFh records" "$records records"
fi
save "velm Intel HEX, FFh records left out" 0x1000 0x3000 out.ihx noff
records=$(grep -c '^:10' out.ihx)
if [ "$records" -eq $(((0x3000 - 4096) / 16)) ]; then
    pass "velm Intel HEX leaves out the FFh records"
else
    fail "velm Intel HEX leaves out the FFh records" "$records records"
fi
if [ "$(grep -c '^:02000004' out.ihx)" -eq 0 ]; then pass "velm Intel HEX below 64 KB has no 04 record"; else
    fail "velm Intel HEX below 64 KB has no 04 record"
fi
save "velm Intel HEX above 64 KB" 0x2FFF0 0x20 out.ihx
if grep -q '^:020000040002F8' out.ihx && grep -q '^:020000040003F7' out.ihx; then
    pass "velm Intel HEX gives 04 records above 64 KB"
else
    fail "velm Intel HEX gives 04 records above 64 KB" "$(head -3 out.ihx)"
fi

echo "interop: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
