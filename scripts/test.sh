#!/usr/bin/env bash
# Builds velm twice (plain, and with AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs every test in both builds: unit tests, end-to-end runs
# of the real binaries over ptys and in tmux, and the fuzz targets for a
# short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON
cmake --build build-asan -j"$jobs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build && ctest --output-on-failure -j"$jobs")
(cd build-asan && ctest --output-on-failure -j"$jobs")
# Every fuzz target for a short fixed time on its seed corpus.
scripts/fuzz.sh 15
echo "All tests passed."
