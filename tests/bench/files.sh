#!/usr/bin/env bash
# velm's object-file figures beside srec_cat's for the same conversions in
# the same run: bench_files times velm and leaves its input files behind,
# then srec_cat converts those very files the same way. Best of N rounds.
#
# Usage: tests/bench/files.sh [build folder] [rounds]
set -euo pipefail

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
rounds=${2:-5}
bench=$build/tests/bench_files
[ -x "$bench" ] || bench=$build/bench_files
command -v srec_cat >/dev/null || { echo "srec_cat is missing (apt-get install srecord)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bench" "$rounds"

best() {  # best wall time in ms of running the command $rounds times
    local best="" t
    for _ in $(seq "$rounds"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        t=$(((end - start) / 1000))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    printf '%d.%d' $((best / 1000)) $(((best % 1000) / 100))
}

printf 'srec_cat %-28s %8s ms\n' "load S3, 512 KB" "$(best srec_cat image.ms3 -motorola -o out.bin -binary)"
printf 'srec_cat %-28s %8s ms\n' "load Intel HEX, 64 KB" "$(best srec_cat image.hex -intel -o out.bin -binary)"
printf 'srec_cat %-28s %8s ms\n' "save S3, 512 KB" \
    "$(best srec_cat image.bin -binary -o out.s3 -motorola -address-length=4 -obs=32)"
