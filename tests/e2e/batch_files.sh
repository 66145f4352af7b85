#!/usr/bin/env bash
# Object files and names as a Linux user has them, on promsim: a command
# file naming an absolute path with "_" and "-" programs the chip and the
# job goes on; Intel HEX as srec_cat writes it by default (a type 04 record
# first) and a file that places its data with a type 02 record program the
# chip exactly; and the lines on standard error that name what went wrong
# (a missing file, a bad record with its line, a word that is no command).
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

if ! command -v srec_cat >/dev/null; then
    echo "FAIL: srec_cat is missing (apt-get install srecord)"
    exit 1
fi

# hex_record ADDRESS TYPE DATA: one Intel HEX record (4-digit address,
# 2-digit type, data as hex digits) with its count and checksum.
hex_record() {
    local address=$1 type=$2 data=$3
    local count=$((${#data} / 2))
    local sum=$((count + 16#${address:0:2} + 16#${address:2:2} + 16#$type))
    local i
    for ((i = 0; i < ${#data}; i += 2)); do sum=$((sum + 16#${data:i:2})); done
    printf ':%02X%s%s%s%02X\n' "$count" "$address" "$type" "$data" $(((256 - sum % 256) % 256))
}

# chip_holds NAME OFFSET FILE: the chip image from OFFSET holds FILE's bytes.
chip_holds() {
    local size
    size=$(stat -c %s "$3")
    if cmp -s <(tail -c +$(($2 + 1)) chip.bin | head -c "$size") "$3"; then pass "$1"; else fail "$1"; fi
}

firmware=$source_dir/firmware/blink.hex
srec_cat "$firmware" -intel -fill 0xFF 0 0x200 -o firmware.bin -binary 2>/dev/null

# --- an absolute path with "_" and "-", in srec_cat's default Intel form ---
mkdir -p "$work/fw_builds/rel-2"
path=$work/fw_builds/rel-2/blink_v2-rc.hex
srec_cat "$firmware" -intel -o "$path" -intel 2>/dev/null
if head -1 "$path" | grep -q '^:02000004'; then pass "srec_cat's file starts with a type 04 record"; else
    fail "srec_cat's file" "$(head -1 "$path")"
fi
cat >job.cmd <<CMD
comport = 1
identify
epromtype = 0
epromaddress = 0
filename = $path
epromprogram
blocklength = 200
ramon
epromread
stop
CMD
start_promsim
run_velm "" job.cmd
stop_promsim
expect_status "path job"
upper=$(tr 'a-z' 'A-Z' <<<"$path")
if grep -qxF "FileName = $upper" out.log; then pass "path job: the whole path is the name"; else
    fail "path job: the name" "$(grep FileName out.log)"
fi
if sed -n '/^EpromProgram$/,$p' out.log | grep -qx "EpromRead"; then pass "path job: the job goes on after programming"; else
    fail "path job: after programming" "$(tr '\n' '|' <out.log | tail -c 300)"
fi
if grep -qE "Problemi|problemi|Errore" out.log; then fail "path job: log" "$(grep -E "Problemi|problemi|Errore" out.log)"; else
    pass "path job: no failure in the log"
fi
if [ -s err.log ]; then fail "path job: standard error" "$(cat err.log)"; else pass "path job: nothing on standard error"; fi
chip_holds "path job: the chip holds the firmware" 0 firmware.bin

# --- a type 02 record moves the data: segment 0040h puts offset 0 at 400h ---
{
    hex_record 0000 02 0040
    hex_record 0000 00 0102030405060708090A0B0C0D0E0F10
    hex_record 0010 00 A1A2A3A4
    hex_record 0000 01 ""
} >seg.hex
printf '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\xA1\xA2\xA3\xA4' >seg.bin
cat >job.cmd <<'CMD'
comport = 1
identify
epromtype = 0
epromaddress = 0
filename = seg.hex
epromprogram
stop
CMD
rm -f chip.bin
start_promsim
run_velm "" job.cmd
stop_promsim
chip_holds "type 02 file: the data lands at 400h" 1024 seg.bin
if [ "$(head -c 1024 chip.bin | tr -d '\377' | wc -c)" -eq 0 ]; then pass "type 02 file: nothing below 400h"; else
    fail "type 02 file: bytes below 400h"
fi
if [ -s err.log ]; then fail "type 02 file: standard error" "$(cat err.log)"; else pass "type 02 file: nothing on standard error"; fi

# --- what went wrong, named on standard error ---
# expect_error NAME LINE: err.log holds this line (and, where the menus
# would follow, the line saying there is no terminal for them).
expect_error() {
    if grep -qxF -- "$2" err.log; then pass "$1"; else fail "$1" "standard error: $(cat err.log)"; fi
}
{
    hex_record 0000 00 01020304
    hex_record 0004 00 05060708
    echo
    hex_record 0008 00 090A0B0C
    hex_record 000C 00 0D0E0F10 | sed 's/..$/00/'
    hex_record 0000 01 ""
} >bad.hex
for case in "missing file|nope.hex|Problemi con il file|velm: NOPE.HEX: No such file or directory" \
    "bad record|bad.hex|problemi di sintassi nel file|velm: BAD.HEX: riga 5: checksum errato"; do
    IFS='|' read -r what name message line <<<"$case"
    printf 'comport = 1\nidentify\nepromtype = 0\nfilename = %s\nepromprogram\nstop\n' "$name" >job.cmd
    start_promsim
    run_velm "" job.cmd
    stop_promsim
    if grep -qxF "$message" out.log; then pass "$what: the log says \"$message\""; else fail "$what: the log" "$(tail -3 out.log)"; fi
    expect_error "$what: standard error names the file and why" "$line"
done

printf 'epromtype = 0\nramon\n\nprogramma tutto\nramoff\n' >job.cmd
run_velm "" job.cmd
expect_error "unknown word: file, line and word" 'velm: job.cmd: riga 4: comando sconosciuto "programma"'
if grep -qx RamOff out.log; then fail "unknown word: the batch stops there"; else pass "unknown word: the batch stops there"; fi

printf 'ramon\nstop' >job.cmd
run_velm "" job.cmd
expect_error "stop without a line end" 'velm: job.cmd: riga 2: "stop" senza fine riga, non eseguito'

finish
