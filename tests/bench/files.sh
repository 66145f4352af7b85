#!/usr/bin/env bash
# velm's file figures beside srec_cat's for the same conversions, whole
# processes beside whole processes, in rounds that alternate which goes
# first; medians of the rounds.
#
#   1. Saving the whole 512 KB RAM image: a velm run that saves it SAVES
#      times (S3 records, or raw bytes) less a velm run that only stops,
#      per save, beside srec_cat writing the same image as S3 records less a
#      srec_cat run on a 16-byte file (its own start). The raw save must
#      cost no more than the S3 save of the same range.
#   2. Loading: velm's command file has no load into RAM, so bench_files
#      times velm's loader in its own process (a 512 KB S3 file, a 64 KB
#      Intel HEX file), beside srec_cat's conversions of the very same
#      files less its own start.
#
# Usage: tests/bench/files.sh [build folder] [rounds]   (default 5 rounds)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
rounds=${2:-5}
saves=8
root=$(cd "$(dirname "$0")/../.." && pwd)
velm=$build/velm
bench=$build/tests/bench_files
[ -x "$bench" ] || bench=$build/bench_files
command -v srec_cat >/dev/null || { echo "srec_cat is missing (apt-get install srecord)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/norba.mnu" .

range='rambaseaddress = 0\nramtopaddress = 7FFFF\n'
{ printf "$range"; for ((i = 0; i < saves; i++)); do printf 'filename = image%d.ms3\nfilewrite\n' "$i"; done; printf 'stop\n'; } >s3.cmd
{ printf "$range"; for ((i = 0; i < saves; i++)); do printf 'filename = image%d.bin\nfilewrite\n' "$i"; done; printf 'stop\n'; } >raw.cmd
printf 'stop\n' >stop.cmd
head -c 16 /dev/zero >tiny.bin

# timed NAME COMMAND...: appends "wall-ms cpu-ms" of one whole process to NAME.
timed() {
    local name=$1 t
    shift
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 || true)
    echo "$t" | awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' >>"$name"
}

# The input files of the loads (and image.bin, the image srec_cat saves).
"$bench" 1 >/dev/null

for ((r = 1; r <= rounds; r++)); do
    pair_velm() {
        timed velm-s3 "$velm" s3.cmd
        timed velm-raw "$velm" raw.cmd
        timed velm-stop "$velm" stop.cmd
    }
    pair_srec() {
        timed srec-save srec_cat image.bin -binary -o out.s3 -motorola -address-length=4 -obs=32
        timed srec-load-s3 srec_cat image.ms3 -motorola -o out.bin -binary
        timed srec-load-hex srec_cat image.hex -intel -o out.bin -binary
        timed srec-start srec_cat tiny.bin -binary -o out.s3 -motorola
    }
    if ((r % 2)); then pair_velm; pair_srec; "$bench" 1 >>velm-loads; else "$bench" 1 >>velm-loads; pair_srec; pair_velm; fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }

echo "File figures, whole processes, median of $rounds rounds (alternating which goes first)"
echo
echo "1. saving the 512 KB image, per save ($saves saves a velm run, less a run that only stops)"
awk -v s3w="$(col velm-s3 1)" -v s3c="$(col velm-s3 2)" -v rw="$(col velm-raw 1)" -v rc="$(col velm-raw 2)" \
    -v sw="$(col velm-stop 1)" -v sc="$(col velm-stop 2)" -v n="$saves" \
    -v ss="$(col srec-save 1)" -v st="$(col srec-start 1)" '
    function verdict(ok) { return ok ? "met" : "NOT met" }
    BEGIN {
        s3 = (s3w - sw) / n; raw = (rw - sw) / n; srec = ss - st
        s3cpu = (s3c - sc) / n; rawcpu = (rc - sc) / n
        printf "   velm S3 save:                 %8.1f ms wall, %.1f ms CPU\n", s3, s3cpu
        printf "   velm raw save:                %8.1f ms wall, %.1f ms CPU\n", raw, rawcpu
        printf "   srec_cat S3 save, less its start: %6.1f ms (%.1f ms less %.1f ms)\n", srec, ss, st
        printf "   velm S3 save beside srec_cat: %8.1f ms  target <= %.1f ms: %s\n", s3, srec, verdict(s3 <= srec)
        printf "   raw save beside the S3 save:  %8.1f ms  target <= %.1f ms: %s\n", raw, s3, verdict(raw <= s3)
    }'
echo
echo "2. loading (velm's loader in its own process; srec_cat less its start)"
loads3=$(awk '$1 == "velm" && /load S3/ { print $(NF - 1) }' velm-loads | median)
loadhex=$(awk '$1 == "velm" && /load Intel HEX/ { print $(NF - 1) }' velm-loads | median)
awk -v v3="$loads3" -v vh="$loadhex" -v s3="$(col srec-load-s3 1)" -v sh="$(col srec-load-hex 1)" -v st="$(col srec-start 1)" '
    function verdict(ok) { return ok ? "met" : "NOT met" }
    BEGIN {
        printf "   load S3, 512 KB:       %8.1f ms  target <= srec_cat %.1f ms: %s\n", v3, s3 - st, verdict(v3 <= s3 - st)
        printf "   load Intel HEX, 64 KB: %8.1f ms  target <= srec_cat %.1f ms: %s\n", vh, sh - st, verdict(vh <= sh - st)
    }'
