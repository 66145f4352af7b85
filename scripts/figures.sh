#!/usr/bin/env bash
# Builds velm in release and prints its figures with their targets beside
# them: every benchmark of tests/bench/ (a program NAME.cpp, or a script
# NAME.sh that runs whole processes beside each other: the link at the
# wire's pace beside a minimal host, the file saves and loads beside
# srec_cat, and any later one), and the start-up time of a batch-only run.
# Benchmarks compare whole processes with whole processes, in rounds that
# alternate which of a pair goes first, and print medians: other work on
# the machine then falls on both sides alike.
#
# Usage: scripts/figures.sh [start-up runs]      (default 20)
# Environment: FIGURES_ROUNDS, the rounds of each benchmark script (each
# script has its own default).
# Environment: FIGURES_BUILD_DIR, the release build folder (default
# build-release). A figure that misses its target is reported, not failed:
# the exit status is non-zero only when something could not be built or run.
set -uo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FIGURES_BUILD_DIR:-$root/build-release}
runs=${1:-20}
rounds=${FIGURES_ROUNDS:-}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

# Programs of tests/bench/ that are tools for the tests and benchmarks, not
# benchmarks of their own.
not_benchmarks=(objtool minhost)

benchmarks=()
for source in "$root"/tests/bench/*.cpp "$root"/tests/bench/*.sh; do
    name=$(basename "$source")
    name=${name%.*}
    [[ " ${not_benchmarks[*]} " == *" $name "* ]] && continue
    [[ " ${benchmarks[*]} " == *" $name "* ]] && continue
    benchmarks+=("$name")
done

echo "== build (release) in $build"
targets=(velm promsim)
for source in "$root"/tests/bench/*.cpp; do targets+=("bench_$(basename "$source" .cpp)"); done
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=ON >"$build.log" 2>&1 ||
    ! cmake --build "$build" -j"$jobs" --target "${targets[@]}" >>"$build.log" 2>&1; then
    tail -20 "$build.log"
    echo "figures: the release build failed (log in $build.log)"
    exit 1
fi
rm -f "$build.log"
export VELM_BUILD_DIR=$build

program_of() {
    local p=$build/tests/bench_$1
    [ -x "$p" ] || p=$build/bench_$1
    echo "$p"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=$work/summary
: >"$summary"
broken=0

# row FIGURE VALUE TARGET MET: one line of the closing table.
row() { printf '%-46s %-40s %-24s %s\n' "$1" "$2" "$3" "$4" >>"$summary"; }

for name in "${benchmarks[@]}"; do
    echo
    echo "== $name"
    out=$work/$name.out
    mkdir -p "$work/$name"
    if [ -f "$root/tests/bench/$name.sh" ]; then
        # A benchmark with a script of its own (it runs other tools beside).
        (cd "$work/$name" && bash "$root/tests/bench/$name.sh" "$build" "$rounds") >"$out" 2>&1
    else
        (cd "$work/$name" && "$(program_of "$name")") >"$out" 2>&1
    fi
    status=$?
    cat "$out"
    if [ "$status" -ne 0 ]; then
        echo "figures: $name ended with status $status"
        broken=$((broken + 1))
        row "$name" "did not run" "" "-"
        continue
    fi
    # Every benchmark prints its own targets, as "label: value target T:
    # met", under numbered sections "1. what, ...".
    awk '
        /^[0-9]+\. / { section = $0; sub(/^[0-9]+\. /, "", section); sub(/,.*/, "", section) }
        / target / {
            label = $0; sub(/^ +/, "", label); sub(/:.*/, "", label)
            value = $0; sub(/^[^:]*: */, "", value); sub(/ +target .*/, "", value)
            target = $0; sub(/.* target /, "", target); met = target
            sub(/: .*/, "", target); sub(/^[^:]*: */, "", met)
            printf "%s|%s|%s|%s\n", (section != "" ? section ": " : "") label, value, target, met
        }' "$out" | while IFS='|' read -r f v t m; do row "$name, $f" "$v" "$t" "$m"; done
done

# ---- start-up of a batch-only run -------------------------------------------
echo
echo "== start-up: velm on a command file holding only stop, $runs runs"
folder=$work/startup
mkdir -p "$folder"
cp "$root/norba.mnu" "$folder/"
printf 'stop\n' >"$folder/stop.cmd"
times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    (cd "$folder" && "$build/velm" stop.cmd </dev/null >/dev/null 2>&1)
    status=$?
    end=$(date +%s%N)
    if [ "$status" -ne 1 ]; then
        echo "figures: velm ended with status $status"
        broken=$((broken + 1))
        break
    fi
    times+=($(((end - start) / 1000)))
done
if [ ${#times[@]} -eq "$runs" ]; then
    read -r mean max < <(printf '%s\n' "${times[@]}" | awk '
        { sum += $1; if ($1 > max) max = $1 } END { printf "%.0f %.0f\n", sum / NR / 1000, max / 1000 }')
    target_ms=1000
    echo "   mean ${mean} ms, max ${max} ms (the timing calibration takes a few hundred ms by design)"
    row "start-up, batch-only run: mean" "$mean ms" "< $target_ms ms" "$([ "$mean" -lt $target_ms ] && echo met || echo "NOT met")"
    row "start-up, batch-only run: max" "$max ms" "< $target_ms ms" "$([ "$max" -lt $target_ms ] && echo met || echo "NOT met")"
fi

echo
echo "== figures and targets"
printf '%-46s %-40s %-24s %s\n' "figure" "value" "target" ""
cat "$summary"
met=$(grep -E ' met$' "$summary" | grep -vc 'NOT met$')
total=$(grep -cE ' (NOT )?met$' "$summary")
echo "targets met: $met of $total"
[ "$broken" -eq 0 ]
