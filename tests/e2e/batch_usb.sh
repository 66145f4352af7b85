#!/usr/bin/env bash
# The programmer behind a USB serial adapter, as promsim simulates one: an
# adapter with its latency timer at the default 16 ms (bytes toward the
# host held until the timer runs out or 62 are waiting), every byte delayed
# by a USB frame (1 ms) besides. At 57600 baud, with the type's own
# programming pulses (2 ms a byte for type 0Ch, so the programmer is busy
# inside every block): program a firmware (with its read-back), read the
# part into the RAM image, save it as S3 records and compare. Every job
# must go through: the part holds the firmware, the S3 file decodes to it,
# the compare passes, and nothing failed or had to be retried.
#
# Reading costs the timer once per byte (the host asks for each byte), so
# the firmware is a few hundred bytes: USB_BYTES (default 256) sets it.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

run_job() {
    local name=$1 bytes=$2
    shift 2
    perl -e 'srand($ARGV[0]); print pack "C*", map { int rand 255 } 1 .. $ARGV[1]' "$bytes" "$bytes" >src.bin
    srec_cat src.bin -binary -o fw.hex -intel -address-length=2 -obs=32 2>/dev/null
    rm -f chip.bin OUT.MS3 norba.cmd
    cat >job.cmd <<CMD
comport = 1
setspeed = E100
epromtype = c
epromaddress = 0
rambaseaddress = 0
blocklength = $(printf %X "$bytes")
filename = fw.hex
epromprogram
ramon
epromread
filename = out.ms3
filewrite
epromcompare
stop
CMD
    start_promsim --tp "$@"
    local t0 t1
    t0=$(date +%s)
    VELM_COM1=$work/com1 timeout 800 "$velm" job.cmd </dev/null >out.log 2>err.log
    status=$?
    t1=$(date +%s)
    stop_promsim
    expect_status "$name"
    echo "     ($name: $bytes bytes in $((t1 - t0)) s)"
    if grep -qx 'EpromVerify : Pass' out.log; then pass "$name: programmed and read back"; else
        fail "$name: programming" "$(tail -n 4 out.log)"
    fi
    if cmp -s src.bin <(head -c "$bytes" chip.bin); then pass "$name: the part holds the firmware"; else
        fail "$name: the part"
    fi
    if [ -f OUT.MS3 ] && srec_cat OUT.MS3 -motorola -fill 0xFF 0 "$bytes" -o back.bin -binary 2>/dev/null &&
        cmp -s back.bin src.bin; then
        pass "$name: the S3 file read from the part is the firmware"
    else
        fail "$name: the S3 file"
    fi
    if grep -qE 'Errore|Velocita|problemi|non programmabile|Zoccolo|diversa' out.log; then
        fail "$name: a failure or a retry" "$(grep -E 'Errore|Velocita|problemi|non programmabile|Zoccolo|diversa' out.log | head -3)"
    else
        pass "$name: no failure, no retry"
    fi
}

run_job "16 ms latency timer" "${USB_BYTES:-256}" --usb-timer-ms 16
finish
