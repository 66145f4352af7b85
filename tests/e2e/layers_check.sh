#!/usr/bin/env bash
# The layering check itself: it passes on the tree as it is, and fails,
# naming the file and line, on a copy given an include from a layer above,
# an include of the test support from velm, a front end including link/
# where ops/ covers it or another front end, and two modules that include
# each other, and two files of one name.
set -uo pipefail
source_dir="${VELM_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1${2:+: $2}"
    failures=$((failures + 1))
}

check="$source_dir/scripts/layers.sh"
if "$check" "$source_dir" >"$work/out" 2>&1; then pass "the tree as it is"; else fail "the tree as it is" "$(cat "$work/out")"; fi

# A fresh copy of the layered folders for each fault.
copy() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    for folder in platform common data link ops ui batch menus jobs driver sim; do cp -r "$source_dir/$folder" "$work/tree/"; done
}
# expect_refused WHAT PATTERN: the check fails and says PATTERN.
expect_refused() {
    if "$check" "$work/tree" >"$work/out" 2>&1; then
        fail "$1" "passed"
    elif grep -q -- "$2" "$work/out"; then
        pass "$1"
    else
        fail "$1" "$(cat "$work/out")"
    fi
}

copy
sed -i '0,/^#include "/s||#include "ui/progress.h"\n#include "|' "$work/tree/link/compare.cpp"
expect_refused "link including ui" 'link/compare.cpp:[0-9]*: link includes ui/progress.h from the layer above it'

copy
printf '#include "platform/testsupport/pty.h"\n' >>"$work/tree/driver/main.cpp"
expect_refused "velm including the test support" 'driver/main.cpp:[0-9]*: driver may not include the test support'

copy
sed -i '0,/^#include "/s||#include "link/verify.h"\n#include "|' "$work/tree/menus/epromenu.cpp"
expect_refused "a front end including link" 'menus/epromenu.cpp:[0-9]*: the front end menus includes link/verify.h: its exchanges go through ops/'

copy
printf '#include "batch/config.h"\n' >>"$work/tree/menus/epromenu.cpp"
expect_refused "a front end including another" 'menus/epromenu.cpp:[0-9]*: the front end menus includes batch/config.h of another front end'

copy
printf '#include "platform/console.h"\n' >>"$work/tree/platform/keyboard.cpp"
expect_refused "console and keyboard including each other" 'platform/keyboard'

copy
printf '#include "data/transfer.h"\n' >>"$work/tree/data/objfile.h"
printf '#include "data/objfile.h"\n' >>"$work/tree/data/transfer.h"
expect_refused "two modules of one layer including each other" 'include each other in a loop'

copy
cp "$work/tree/jobs/clibar.h" "$work/tree/ops/clibar.h"
expect_refused "two files of one name" 'jobs/clibar.h ops/clibar.h : one name for two files'

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all checks passed"
