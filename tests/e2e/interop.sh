#!/usr/bin/env bash
# velm's object files against the rest of the toolchain, both ways.
#
# Intel HEX (00/01 records, 16 and 32 data bytes a record) and S1, S2, S3
# files written by srec_cat and GNU objcopy, headers and count records
# included, must load into the RAM image with exactly their bytes; every S3
# file velm saves must be read by srec_cat and by objcopy, without a
# complaint, as exactly the bytes saved. The RAM image side runs through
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

# save NAME START LENGTH [noff]: velm saves the range of ram.bin as S3; both
# tools must read it back as exactly that range.
save() {
    local name=$1 start=$2 length=$3 swap=${4:-}
    local from=$((start)) count=$((length))
    tail -c +$((from + 1)) ram.bin | head -c "$count" >slice.bin
    if ! output=$("$tool" save ram.bin "$(printf %X "$from")" "$(printf %X "$count")" out.ms3 $swap 2>&1); then
        fail "$name" "velm could not save: $output"
        return
    fi
    if [ "$(tail -c 14 out.ms3)" != "S70500000000FA" ]; then
        fail "$name" "the file does not end with the S7 record"
        return
    fi
    rm -f back-sc.bin back-oc.bin
    # srec_cat notes that the file has no S0 header. velm writes none on
    # purpose: older velm readers take any S0 for the end of the file.
    err=$(srec_cat out.ms3 -motorola -fill 0xFF "$from" $((from + count)) \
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
    if ! err=$(objcopy -I srec -O binary --gap-fill 0xFF out.ms3 back-oc.bin 2>&1) || [ -n "$err" ]; then
        fail "$name (objcopy)" "$err"
    elif cmp -s back-oc.bin slice.bin; then
        pass "$name (objcopy)"
    else
        fail "$name (objcopy)" "bytes differ"
    fi
}

save "velm S3, whole image" 0 0x80000
save "velm S3, 40 bytes at 100h" 0x100 40
save "velm S3, 1000 bytes at 7F000h" 0x7F000 1000
save "velm S3, last byte" 0x7FFFF 1
save "velm S3, FFh records left out" 0x1000 0x3000 noff
records=$(grep -c '^S3' out.ms3)
if [ "$records" -eq $(((0x3000 - 4096) / 32)) ]; then
    pass "velm S3 leaves out the FFh records"
else
    fail "velm S3 leaves out the FFh records" "$records records"
fi

echo "interop: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
