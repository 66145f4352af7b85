#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and Undefined-
# BehaviorSanitizer) at the machine's core count and runs each on its
# corpus for a fixed time, all of them at once (each is one process of one
# thread, with a scratch folder of its own).
# Usage: scripts/fuzz.sh [seconds per target]   (default 20)
# New inputs found are kept in build-fuzz/corpus/<target>, not in the repo;
# an input that fails a target, in build-fuzz/artifacts/ (the targets work
# in scratch folders that go at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELM_FUZZ=ON -DVELM_TESTS=OFF -DVELM_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc 2>/dev/null || echo 2)" --target \
  $(for f in tests/fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); printf 'fuzz_%s ' "$n"; done)

# The targets make their scratch folders (ram.tmp among them) in TMPDIR:
# one of our own inside the build folder, gone when the run ends.
export TMPDIR=$PWD/build-fuzz/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
names=()
for f in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$f" _fuzz.cpp)
  seeds=$PWD/tests/fuzz/corpus/$name
  work=$PWD/build-fuzz/corpus/$name
  mkdir -p "$work" "$seeds"
  artifacts=$PWD/build-fuzz/artifacts
  mkdir -p "$artifacts"
  (cd build-fuzz/tests/fuzz && ./fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name-" \
      -print_final_stats=1 "$work" "$seeds" >"$TMPDIR/$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
done
# Each target's last lines, in order, once all have ended.
status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  result=passed
  if ! wait "${pids[$i]}"; then
    status=1
    result=FAILED
  fi
  echo "== fuzz_$name for ${seconds}s: $result"
  tail -n 12 "$TMPDIR/$name.log"
done
exit $status
