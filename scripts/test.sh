#!/usr/bin/env bash
# Checks the layering of the includes (scripts/layers.sh), builds velm
# twice with warnings as errors (plain, and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs every test in both
# builds: unit tests, end-to-end runs of the real binaries over ptys and in
# tmux, and the fuzz targets for a short fixed time. It also builds and
# installs the README's Install configuration (Release, warnings allowed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The layers first: an include from a layer above, or two modules that
# include each other, fails the run before anything is built.
scripts/layers.sh

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_WERROR=ON
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON -DVELM_WERROR=ON
cmake --build build-asan -j"$jobs"
# The README's Install section as a user runs it (Release, no -Werror):
# it must build whole and install both programs.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$jobs"
# The installed tree of that build: both programs, the shared files, and
# the sample job run from a new folder on the installed promsim.
VELM_BUILD_DIR=build-release VELM_SOURCE_DIR=. bash tests/e2e/install.sh

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build && ctest --output-on-failure -j"$jobs")
(cd build-asan && ctest --output-on-failure -j"$jobs")
# Every fuzz target for a short fixed time on its seed corpus.
scripts/fuzz.sh 15
echo "All tests passed."
