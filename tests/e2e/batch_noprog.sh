#!/usr/bin/env bash
# No programmer on the port: a programmer that answers nothing, and then a
# port with no device behind it at all. The comport command reports
# "Programmatore non connesso su questo comport !" and waits for a key from
# standard input; identify says the programmer is not connected; the device
# commands only echo; every setting is still made and saved.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

cat >job.cmd <<'CMD'
comport = 1
identify
epromtype = 4
epromaddress = 100
rambaseaddress = 1000
ramtopaddress = 1fff
filename = fw.hex
execfilename = tool
swapff
textcolor = 1e
epromprogram
verifyifempty
epromcompare
epromread
stop
CMD

start_promsim --silent
run_velm "k" job.cmd
stop_promsim
expect_status "silent programmer"
same_log "silent programmer: the log" noprog.log
expect_config "silent programmer" noprog.config
expect_empty_ram "silent programmer"

# The same with no device at all behind COM1.
rm -f norba.cmd
printf 'k' >keys.in
VELM_COM1=$work/no-such-device timeout 120 "$velm" job.cmd <keys.in >out.log 2>err.log
status=$?
expect_status "no device"
same_log "no device: the log" noprog.log
expect_config "no device" noprog.config
finish
