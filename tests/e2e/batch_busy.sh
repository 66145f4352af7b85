#!/usr/bin/env bash
# A programmer that says busy in the middle of a data block, on a line that
# loses nothing: the host must stop at the 01h and go on at the 00h, so the
# job succeeds. Linux takes a whole block into its buffers at once, so the
# host paces its bytes to the line speed as a UART would; without that, the
# busy and ready bytes pile up behind the block and the handshake fails.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

# 2 KB of varied bytes as 32-byte HEX records.
awk 'BEGIN {
    for (a = 0; a < 2048; a += 32) {
        line = sprintf(":20%04X00", a); sum = 32 + int(a / 256) + a % 256
        for (i = 0; i < 32; i++) { b = (a * 7 + i * 13 + 5) % 251; line = line sprintf("%02X", b); sum += b }
        printf "%s%02X\r\n", line, (256 - sum % 256) % 256
    }
    printf ":00000001FF\r\n"
}' >fw.hex
printf 'comport = 1\nsetspeed = E100\nepromtype = 0\nfilename = fw.hex\nepromprogram\nstop\n' >job.cmd

check_job() {
    local what=$1
    shift
    rm -f chip.bin
    start_promsim "$@"
    run_velm "" job.cmd
    stop_promsim
    if grep -q 'Eprom non programmabile\|problemi di comunicazione\|Errore di comunicazione' out.log; then
        fail "$what: the job failed" "$(grep -a 'Errore\|problemi\|Eprom non' out.log | head -3)"
        return
    fi
    # The chip must hold the file.
    srec_cat fw.hex -intel -o want.bin -binary
    if cmp -s -n 2048 want.bin chip.bin; then pass "$what: the chip holds the file"; else fail "$what: the chip differs from the file"; fi
}

check_job "busy every 5 bytes" --busy-every 5 --busy-us 200
check_job "busy on a paced line" --wire-time --busy-every 64 --late-busy-rate 0.2 --log "$work/paced.log"
finish
