#!/usr/bin/env bash
# Every test, in build folders of its own (build-test/, build-asan/,
# build-release/, build-fuzz/; never build/, which the README gives to the
# user): first the layering of the includes (scripts/layers.sh), then velm
# built twice with warnings as errors, plain and with AddressSanitizer +
# UndefinedBehaviorSanitizer. The unit tests run in both builds; the
# end-to-end scripts (the real binaries over ptys and in tmux, each in a
# folder, on a pty and a tmux socket of its own) run once, in the sanitizer
# build, many at a time. The README's Install configuration is built from
# a clean folder without GoogleTest; the Debian package is built, checked
# with lintian and unpacked, and the installed tree checked and its sample
# job run (tests/e2e/install.sh, once, on the package, which installs
# through CMake's own install rules); every fuzz target runs for a short
# fixed time, all at once. Builds use every core.
#
# About 4 minutes here (3 min 47 s measured on 15 cores with other builds
# and tests loading the machine to about 10, against 19 min 36 s when the
# end-to-end scripts ran twice and one at a time); the phases print their
# times. quick takes about 3 seconds once built.
#
# Usage: scripts/test.sh          everything
#        scripts/test.sh quick    the unit tests alone, without the soaks
#                                 (a few seconds once built): the daily run
# Environment: VELM_E2E_PARALLEL, end-to-end scripts run at once (default:
# the number of cores, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The layers first: an include from a layer above, or two modules that
# include each other, fails the run before anything is built.
scripts/layers.sh
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s)"; }

jobs=$(nproc 2>/dev/null || echo 2)
e2e_jobs=${VELM_E2E_PARALLEL:-$jobs}
[ "$e2e_jobs" -gt 8 ] && [ -z "${VELM_E2E_PARALLEL:-}" ] && e2e_jobs=8
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

phase "plain build"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
if [ "${1:-}" = quick ]; then
    (cd build-test && ctest --output-on-failure -j"$jobs" -L unit -LE slow)
    echo "Unit tests passed ($((SECONDS - started)) s)."
    exit 0
fi

phase "sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON -DVELM_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"

phase "unit tests, plain build"
(cd build-test && ctest --output-on-failure -j"$jobs" -L unit)
# Everything in the sanitizer build: the unit tests, the soaks and every
# end-to-end script but install.sh, which checks the installed package
# below. ctest starts the longest scripts first (from the times it
# keeps of earlier runs).
phase "unit and end-to-end tests, sanitizer build ($e2e_jobs scripts at once)"
(cd build-asan && ctest --output-on-failure -j"$e2e_jobs" -E '^e2e_install$')

# The README's Install configuration as a user without GoogleTest builds
# it, from a clean folder: it must configure and build whole (Release, no
# -Werror).
phase "Install configuration without GoogleTest"
rm -rf build-release
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build-release -j"$jobs"
# The Debian package: built, lintian, unpacked, the installed tree checked
# and its sample job run.
phase "Debian package"
bash tests/package.sh
# Every fuzz target for a short fixed time on its seed corpus.
phase "fuzz targets"
scripts/fuzz.sh 15
phase "done"
echo "All tests passed ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s)."
