#!/usr/bin/env bash
# Every test, in build folders of its own (build-test/, build-asan/,
# build-release/, build-demo/; never build/, which the README gives to the
# user): velm built twice with warnings as errors (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and every test run in both
# builds: unit tests, end-to-end runs of the real binaries over ptys and in
# tmux, and the fuzz targets for a short fixed time. The demo's and the
# README's Install configurations are built from clean folders without
# GoogleTest, as on a machine that has only the build dependencies; the
# Install build is installed and its sample job run; the Debian package is
# built, checked with lintian, unpacked and its sample job run. Ten to
# fifteen minutes here.
#
# Usage: scripts/test.sh          everything
#        scripts/test.sh quick    the unit tests alone, without the soaks
#                                 (seconds once built): the daily run
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
started=$SECONDS

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_WERROR=ON
cmake --build build-test -j"$jobs"
if [ "${1:-}" = quick ]; then
    (cd build-test && ctest --output-on-failure -j"$jobs" -L unit -LE slow)
    echo "Unit tests passed ($((SECONDS - started)) s)."
    exit 0
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON -DVELM_WERROR=ON
cmake --build build-asan -j"$jobs"

# The demo's and the README's Install configurations as a user without
# GoogleTest runs them, each from a clean folder: both must configure and
# build whole (Release, no -Werror).
rm -rf build-demo build-release
cmake -S . -B build-demo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build build-demo -j"$jobs" --target velm promsim
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build build-release -j"$jobs"
# The installed tree of that build: both programs, the shared files, and
# the sample job run from a new folder on the installed promsim.
VELM_BUILD_DIR=build-release VELM_SOURCE_DIR=. bash tests/e2e/install.sh
# The Debian package: built, lintian, unpacked, its sample job run.
bash tests/package.sh

(cd build-test && ctest --output-on-failure -j"$jobs")
(cd build-asan && ctest --output-on-failure -j"$jobs")
# Every fuzz target for a short fixed time on its seed corpus.
scripts/fuzz.sh 15
echo "All tests passed ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s)."
