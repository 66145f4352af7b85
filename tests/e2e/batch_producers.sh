#!/usr/bin/env bash
# Object files from the real producers of an 8051 developer's Linux box,
# programmed by the real velm: SDCC's own .ihx (sdcc -mmcs51) and
# srec_cat's conversions of it (Intel HEX without extended address records,
# with 02 and with 04 records, S19, S28, S37, the default S-records as .srec
# and .mot, raw binary). Which name gives which format is a unit table
# (tests/data/filekind_test.cpp); here every producer's file goes once
# under a name of its own format, where it must land on the chip exactly
# as srec_cat reads it to binary, and once under a foreign name: one of the
# other format, where it is refused and the chip stays blank (record text
# never lands on the chip), or one that says nothing (.txt, none), where it
# is read as records when its whole content is records, with the line on
# standard error that says so, and as raw bytes otherwise. Most of them as
# one-line jobs on the built-in programmer (-P sim); a few as command files
# on promsim over a pty, with the batch's own words. Then, in the batch:
# record text that does not read, refused with the way to force raw; a .bin
# name always raw; and a record file too big for the part named with the
# reason.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

for program in sdcc srec_cat; do
    if ! command -v "$program" >/dev/null; then
        echo "FAIL: $program is missing (apt-get install sdcc srecord)"
        exit 1
    fi
done

part_size=4096  # epromtype 0, the Intel 87C51
mkdir -p src
cp "$source_dir/firmware/blink.c" src/
(cd src && sdcc -mmcs51 --code-size $part_size blink.c >/dev/null) || {
    echo "FAIL: sdcc could not build the sample firmware"
    exit 1
}
sdcc_file=src/blink.ihx

# The producers: content name, file, family (intel, srec, raw).
declare -A family
convert() {
    local name=$1 family_=$2
    shift 2
    srec_cat "$sdcc_file" -intel "$@" 2>/dev/null || { fail "srec_cat $*"; return; }
    family[$name]=$family_
}
cp "$sdcc_file" p-sdcc
family[sdcc]=intel
convert plain intel -o p-plain -intel -address-length=2
convert seg intel -o p-seg -intel -address-length=3
convert linear intel -o p-linear -intel -address-length=4
convert s19 srec -o p-s19 -motorola -address-length=2
convert s28 srec -o p-s28 -motorola -address-length=3
convert s37 srec -o p-s37 -motorola -address-length=4
convert srec srec -o p-srec -motorola
convert mot srec -execution-start-address=0 -o p-mot -motorola
convert raw raw -o p-raw -binary
grep -q '^:020000020000' p-seg && grep -q '^:020000040000' p-linear && ! grep -q '^:0200000[24]' p-plain &&
    grep -q '^S2' p-s28 && grep -q '^S3' p-s37 && grep -q '^S9' p-mot ||
    fail "srec_cat did not write the forms meant"

# What the chip must hold: the firmware as srec_cat reads it, FFh elsewhere.
srec_cat "$sdcc_file" -intel -fill 0xFF 0 $part_size -o expect.bin -binary 2>/dev/null
head -c $((0x80000 - part_size)) /dev/zero | tr '\0' '\377' >rest.bin
cat expect.bin rest.bin >expect-chip.bin
head -c $((0x80000)) /dev/zero | tr '\0' '\377' >blank-chip.bin

# program NAME: a command file that programs NAME on a blank 4 KB part
# on promsim.
program() {
    rm -f chip.bin
    cat >job.cmd <<CMD
comport = 1
epromtype = 0
epromaddress = 0
filename = $1
epromprogram
stop
CMD
    start_promsim
    run_velm "" job.cmd
    stop_promsim
}

# sim_program NAME: a one-line job that programs NAME on a blank 4 KB part
# of the built-in programmer, its chip in sim.img.
sim_program() {
    rm -f sim.img
    timeout 120 "$velm" -p 87C51 -P sim --sim-image sim.img -w "$1" </dev/null >out.log 2>err.log
    status=$?
}

# What a name's format is: intel, srec, or "" (the content decides).
name_family() {
    case $1 in
        *.ihx | *.ihex | *.hex) echo intel ;;
        *.s19 | *.s28 | *.s37 | *.srec | *.mot) echo srec ;;
        *) echo "" ;;
    esac
}

# The line on standard error for CONTENT under NAME (as the job names it).
content_note() {
    [ -z "$(name_family "$1")" ] || return 0
    case $2 in
        intel) echo "velm: $3: letto come Intel HEX" ;;
        srec) echo "velm: $3: letto come S-record" ;;
    esac
}

# Every producer under a name of its own and under a foreign one (raw
# under two: one that says nothing and one of record text). A name
# without a dot would get .ms3 added in a command file: a dot in the
# folder keeps it bare.
mkdir -p d.d
sim_cases="sdcc:fw.ihx sdcc:fw.s19 plain:fw.hex plain:fw.txt seg:fw.ihex seg:d.d/fw linear:fw.ihx linear:fw.srec
    s19:fw.s19 s19:fw.hex s28:fw.s28 s28:fw.txt s37:fw.s37 s37:d.d/fw srec:fw.srec srec:fw.ihx mot:fw.mot mot:fw.ihex
    raw:fw.bin raw:fw.txt raw:fw.s37"
for pair in $sim_cases; do
    producer=${pair%%:*}
    name=${pair#*:}
    content=${family[$producer]:-}
    [ -n "$content" ] || continue
    case_name="$producer as $name (-P sim)"
    rm -f fw.* d.d/fw
    cp "p-$producer" "$name"
    sim_program "./$name"
    wanted=$(name_family "$name")
    [ "$name" = fw.bin ] && wanted=raw
    if [ -z "$wanted" ] || [ "$wanted" = "$content" ]; then
        if [ "$status" -eq 0 ] && cmp -s <(head -c $part_size sim.img) expect.bin && grep -q '^scritto: ' out.log; then
            pass "$case_name: the chip holds the firmware"
        else
            fail "$case_name: the chip" "status $status: $(cat out.log err.log)"
        fi
        note=$(content_note "$name" "$content" "./$name")
        if [ "$(cat err.log)" = "$note" ]; then pass "$case_name: standard error"; else
            fail "$case_name: standard error" "$(cat err.log)"
        fi
    else
        if [ "$status" -eq 2 ] && { [ ! -e sim.img ] || [ -z "$(tr -d '\377' <sim.img | head -c 1)" ]; } && grep -q "^velm: ./$name: " err.log &&
            [ ! -s out.log ]; then
            pass "$case_name: refused with the file named, the chip stays blank"
        else
            fail "$case_name: not refused" "status $status: $(cat out.log err.log)"
        fi
    fi
done

# The same rule in command files on promsim, in the batch's words: a file
# under its own name, one refused, and one read by its content (the batch
# names files in upper case).
for pair in sdcc:fw.ihx s19:fw.hex seg:d.d/fw; do
    producer=${pair%%:*}
    name=${pair#*:}
    content=${family[$producer]:-}
    [ -n "$content" ] || continue
    case_name="$producer as $name (command file)"
    rm -f fw.* d.d/fw
    cp "p-$producer" "$name"
    program "./$name"
    wanted=$(name_family "$name")
    if [ -z "$wanted" ] || [ "$wanted" = "$content" ]; then
        if cmp -s chip.bin expect-chip.bin && grep -q '^EpromVerify : Pass' out.log; then
            pass "$case_name: the chip holds the firmware"
        else
            fail "$case_name: the chip" "$(tr '\n' ' ' <out.log | tr -d '\r' | tail -c 200) $(cat err.log)"
        fi
        note=$(content_note "$name" "$content" "./$(tr a-z A-Z <<<"$name")")
        if [ "$(cat err.log)" = "$note" ]; then pass "$case_name: standard error"; else
            fail "$case_name: standard error" "$(cat err.log)"
        fi
    else
        if cmp -s chip.bin blank-chip.bin && grep -q 'problemi di sintassi nel file' out.log && [ -s err.log ]; then
            pass "$case_name: refused, the chip stays blank"
        else
            fail "$case_name: not refused" "$(tr '\n' ' ' <out.log | tail -c 200) $(cat err.log)"
        fi
    fi
done

# Record text that does not read (a checksum changed in line 5) under a
# name that says nothing: refused with the line and how to force raw.
sed '5s/.$/0/' p-sdcc >fw.txt
cmp -s fw.txt p-sdcc && sed -i '5s/.$/1/' fw.txt
program fw.txt
expected="velm: FW.TXT: testo di record non valido (riga 5: checksum errato): per usarlo come binario rinominarlo in .bin"
if cmp -s chip.bin blank-chip.bin && [ "$(cat err.log)" = "$expected" ]; then
    pass "bad record text under .txt: refused with the way to force raw"
else
    fail "bad record text under .txt" "$(cat err.log)"
fi

# .bin is raw whatever it holds: the user said so.
cp p-sdcc fw.bin
program fw.bin
if cmp -s <(head -c "$(stat -c %s p-sdcc)" chip.bin) p-sdcc && [ ! -s err.log ]; then
    pass "record text named .bin is burnt as the bytes it is"
else
    fail "record text named .bin" "$(cat err.log)"
fi

# A record file that does not fit the part names the file and the reason.
srec_cat "$sdcc_file" -intel -offset 0xF00 -o big.ihx -intel 2>/dev/null
program big.ihx
if cmp -s chip.bin blank-chip.bin && grep -q "^velm: BIG.IHX: dati oltre la fine dell' eprom" err.log; then
    pass "a record file too big for the part: refused, the file named with the reason"
else
    fail "a record file too big for the part" "$(cat out.log err.log | tr -d '\r' | tail -c 300)"
fi

finish
