#!/usr/bin/env bash
# Closed standard descriptors: "velm job.cmd >&- 2>&- <&-" must not hand
# ram.tmp the descriptor of standard output, or the log would be written
# into the RAM image and a file saved from the image afterwards would hold
# progress-bar bytes. The saved file is compared byte for byte.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

# The image is FFh after start-up. A first save of 64 KB, then the log
# lines of the next commands, then a save of 128 KB over the same start:
# what the log wrote through a shared descriptor would be in it.
cat >job.cmd <<'CMD'
rambaseaddress = 0
blocklength = 10000
filename = first.bin
filewrite
blocklength = 20000
filename = out.bin
filewrite
stop
CMD
timeout 60 "$velm" job.cmd >&- 2>&- <&-
status=$?
expect_status "closed descriptors"
head -c 131072 /dev/zero | tr '\0' '\377' >expected.bin
same_text "closed descriptors: the saved file holds the image, not the log" expected.bin OUT.BIN
expect_empty_ram "closed descriptors"
if grep -q 'FileName = OUT.BIN' norba.cmd 2>/dev/null; then pass "closed descriptors: the settings were saved"; else
    fail "closed descriptors: norba.cmd" "$(cat norba.cmd 2>&1)"
fi

# Standard output alone closed, with a programmer: the job still runs and
# the part read back into a file is the part.
start_promsim
cat >read.cmd <<'CMD'
comport = 1
epromtype = 0
epromaddress = 0
blocklength = 1000
filename = part.bin
epromread
stop
CMD
VELM_COM1=$work/com1 timeout 60 "$velm" read.cmd >&- </dev/null 2>err.log
status=$?
expect_status "closed standard output"
head -c 4096 /dev/zero | tr '\0' '\377' >blank.bin
same_text "closed standard output: the part read back is the blank part" blank.bin PART.BIN
finish
