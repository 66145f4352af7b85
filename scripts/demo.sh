#!/usr/bin/env bash
# velm's main job on the programmer simulator: builds velm and promsim,
# makes a fresh work folder with the menu file, the sample 8051 firmware and
# a command file, serves promsim on a pseudo-terminal at a real line's pace,
# and runs a complete job from the command file: port, identify, part type,
# program from SDCC's own .ihx file, read the chip back into the RAM image,
# write it to .ms3 and .bin files, compare, stop. In a terminal it then offers to
# open the menus. promsim is ended however the script ends.
#
# Usage: scripts/demo.sh [WORK-FOLDER]   (default: a new folder under /tmp)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target velm promsim

if [ $# -ge 1 ]; then
    work=$1
    if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
        echo "demo: $work exists and is not empty; name a new folder" >&2
        exit 1
    fi
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d /tmp/velm-demo.XXXXXX)
fi

promsim_pid=
stop_promsim() {
    if [ -n "$promsim_pid" ]; then
        kill "$promsim_pid" 2>/dev/null || true
        wait "$promsim_pid" 2>/dev/null || true
        promsim_pid=
    fi
}
trap stop_promsim EXIT

cp norba.mnu "$work/"
cp firmware/blink.ihx "$work/"
# The job its end-to-end test runs too (tests/e2e/batch_job.sh).
cp tests/e2e/fixtures/job.commands "$work/job.cmd"

"$repo/build/promsim" --link "$work/com1" --image "$work/chip.bin" --wire-time --quiet &
promsim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/com1" ] && break
    sleep 0.05
done
if [ ! -e "$work/com1" ]; then
    echo "demo: promsim did not start" >&2
    exit 1
fi

cd "$work"
export VELM_COM1=$work/com1
echo
echo "== work folder: $work"
echo "== command file job.cmd:"
sed 's/^/   /' job.cmd
echo "== velm job.cmd"
echo
status=0
if [ -t 0 ]; then
    "$repo/build/velm" job.cmd || status=$?
else
    "$repo/build/velm" job.cmd </dev/null || status=$?
fi
echo
echo "== velm ended with status $status (velm always ends with 1)"
echo "== files in $work:"
ls -l "$work"
if command -v srec_cat >/dev/null; then
    srec_cat blink.ihx -intel -fill 0xFF 0 0x200 -o expect.bin -binary 2>/dev/null
    if cmp -s expect.bin BLINK.BIN; then
        echo "== BLINK.BIN read back from the chip holds exactly the bytes of blink.ihx"
    else
        echo "== BLINK.BIN differs from blink.ihx"
    fi
    rm -f expect.bin
fi
echo "== norba.cmd, the settings saved for the next start:"
tr -d '\r' <norba.cmd | sed 's/^/   /'
echo

if [ -t 0 ] && [ -t 1 ]; then
    read -r -p "Open the menus now (velm replays norba.cmd, then the menus; quit with File > Esci)? [y/N] " answer
    case "$answer" in
        y | Y | yes | s | S | si)
            "$repo/build/velm" || true
            ;;
    esac
fi
stop_promsim
echo "Done. The work folder stays: $work"
