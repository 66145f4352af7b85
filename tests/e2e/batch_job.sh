#!/usr/bin/env bash
# The complete job from a command file on promsim: port, identify, type,
# program the sample firmware as SDCC writes it (.ihx), read the chip back
# into the RAM image, write it to an .ms3 and a .bin file, compare, stop. The log must be the expected
# one line for line; the chip, both files (the .ms3 read by srec_cat) must
# hold exactly the firmware's bytes; norba.cmd must hold the settings; and
# ram.tmp must be left empty.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

if ! command -v srec_cat >/dev/null; then
    echo "FAIL: srec_cat is missing (apt-get install srecord)"
    exit 1
fi

cp "$source_dir/firmware/blink.ihx" "$work/blink.ihx"
# The same job the demo runs (scripts/demo.sh).
cp "$source_dir/tests/e2e/fixtures/job.commands" job.cmd

start_promsim
VELM_TRACE=$work/wire.trace run_velm "" job.cmd
stop_promsim
expect_status "job"
# The device is only ever set as the link asks (8E1) and given back as it
# was found (8N1 on promsim's pty): never a register's in-between state or
# an all-zero one (5N1 at divisor 0).
frames=$(awk '$1 == "set" { print $NF }' wire.trace | sort -u | tr '\n' ' ')
last=$(awk '$1 == "set" { f = $NF } END { print f }' wire.trace)
if [ "$frames" = "8E1 8N1 " ] && [ "$last" = "8N1" ]; then pass "job: the device gets the link's frame and its own back"; else
    fail "job: the frames set on the device" "$frames/ last $last"
fi
same_log "job: the log" job.log
if [ -s err.log ]; then fail "job: nothing on standard error" "$(cat err.log)"; else pass "job: nothing on standard error"; fi

# The firmware's bytes over the 200h bytes read back, FFh where it has none.
srec_cat blink.ihx -intel -fill 0xFF 0 0x200 -o expect.bin -binary 2>/dev/null
if cmp -s expect.bin BLINK.BIN; then pass "job: the .bin file holds the firmware"; else fail "job: the .bin file"; fi
head -c 512 chip.bin >chip-start.bin
if cmp -s expect.bin chip-start.bin; then pass "job: the chip holds the firmware"; else fail "job: the chip"; fi
if [ "$(tail -c +513 chip.bin | tr -d '\377' | wc -c)" -eq 0 ]; then pass "job: the rest of the chip stays blank"; else
    fail "job: bytes programmed past the firmware"
fi

# srec_cat notes the missing S0 header; anything else is a complaint.
err=$(srec_cat BLINK.MS3 -motorola -fill 0xFF 0 0x200 -o ms3.bin -binary 2>&1 | grep -v 'warning: no header record')
if [ -n "$err" ]; then fail "job: srec_cat reads the .ms3 file" "$err"; else pass "job: srec_cat reads the .ms3 file"; fi
if cmp -s expect.bin ms3.bin; then pass "job: the .ms3 file holds the firmware"; else fail "job: the .ms3 file"; fi
if [ "$(srec_cat BLINK.MS3 -motorola -o - -binary 2>/dev/null | wc -c)" -eq 512 ]; then
    pass "job: the .ms3 file covers the block"
else
    fail "job: the .ms3 file's extent"
fi

expect_config "job" job.config
expect_empty_ram "job"
finish
