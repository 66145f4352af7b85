#!/usr/bin/env bash
# The link at the wire's pace, whole processes beside whole processes: the
# real velm and the minimal host (bench_minhost) take turns on the same
# promsim --wire-time at 57600 baud, programming 16 KB from 32-byte records
# and reading 16 KB back, in rounds that alternate which goes first. Medians
# of the rounds are printed beside the targets.
#
# Each job is timed from its first byte to its last on the wire: velm's from
# its own wire trace (VELM_TRACE), the minimal host's by itself. The bench
# checks that both sent the same bytes. Wire time is the characters of the
# job at 11 bits each plus the 1 ms pause the protocol makes after every
# request. CPU shares are whole-process figures: velm's CPU for the job less
# that of a velm run that only stops, over the same difference of wall time;
# promsim's CPU while velm ran, from /proc.
#
# Usage: tests/bench/wire.sh [build folder] [rounds]   (default 3 rounds)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
rounds=${2:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
velm=$build/velm
promsim=$build/promsim
minhost=$build/tests/bench_minhost
[ -x "$minhost" ] || minhost=$build/bench_minhost
for p in "$velm" "$promsim" "$minhost"; do
    [ -x "$p" ] || { echo "wire: $p is missing"; exit 1; }
done

speed=57600
kbytes=16
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$root/norba.mnu" .

# 16 KB of the bench's pattern ((i * 7 + 3) AND FFh) in 32-byte records.
awk -v size=$((kbytes * 1024)) 'BEGIN {
    for (a = 0; a < size; a += 32) {
        line = sprintf(":20%04X00", a); sum = 32 + int(a / 256) + a % 256
        for (i = 0; i < 32; i++) { b = ((a + i) * 7 + 3) % 256; line = line sprintf("%02X", b); sum += b }
        print line sprintf("%02X", (256 - sum % 256) % 256)
    }
    print ":00000001FF"
}' >pattern.hex
common='comport = 1\nsetspeed = E100\nepromtype = C\nepromaddress = 0\n'
printf "${common}filename = pattern.hex\nepromprogram\nstop\n" >program.cmd
printf "${common}blocklength = %X\nfilename = back.bin\nepromread\nstop\n" $((kbytes * 1024)) >read.cmd
printf 'stop\n' >stop.cmd

"$promsim" --link "$work/com1" --wire-time --quiet &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
[ -e "$work/com1" ] || { echo "wire: promsim did not start"; exit 1; }
export VELM_COM1=$work/com1

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# run_velm JOB: one whole velm process; appends "wall cpu promsim-cpu" (s)
# to JOB.velm and, for a job, its span on the wire to JOB.span.
run_velm() {
    local job=$1 before after times
    rm -f "$job.trace" norba.cmd
    before=$(cpu_ticks "$sim_pid")
    times=$( { TIMEFORMAT='%R %U %S'; time VELM_TRACE=$work/$job.trace "$velm" "$job.cmd" >"$job.log" 2>&1 </dev/null; } 2>&1 || true)
    after=$(cpu_ticks "$sim_pid")
    echo "$times" | awk -v p=$(((after - before))) -v hz="$ticks_per_second" '{ print $1, $2 + $3, p / hz }' >>"$job.velm"
    if [ "$job" != stop ]; then
        # velm's job starts with its first SetAddress at the job's speed and
        # holds as many bytes as the minimal host's.
        awk -v speed=$speed -v want="$(cat "$job.inbytes")" '
            $1 == "set" && $3 == speed { on = 1 }
            on && start == "" && $1 == "out" && $2 == "03" { start = $4 }
            start != "" && ($1 == "out" || $1 == "in") { print $1, $2 > "'"$job.velm-bytes"'"; if ($1 == "in" && ++n == want) { print $4 - start; exit } }
        ' "$job.trace" >>"$job.span"
    fi
}

run_minhost() {
    local job=$1 out
    out=$("$minhost" "$work/com1" "$job" "$kbytes" "$job.minhost-trace")
    echo "$out" | awk '{ print $5 }' >>"$job.mspan"
    echo "$out" | awk '{ print $7 }' >"$job.outbytes"
    echo "$out" | awk '{ print $10 }' >"$job.inbytes"
    echo "$out" | awk '{ print $12 }' >"$job.pauses"
}

# The minimal host first, once, for the byte counts velm's span is cut by.
run_minhost program >/dev/null
run_minhost read >/dev/null
: >program.mspan
: >read.mspan
for ((r = 1; r <= rounds; r++)); do
    for job in program read; do
        if ((r % 2)); then run_velm "$job"; run_minhost "$job"; else run_minhost "$job"; run_velm "$job"; fi
    done
    run_velm stop
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { print (v >= lo && v <= hi) ? "met" : "NOT met" }'; }

echo "Link at the wire's pace: velm and the minimal host on promsim --wire-time at $speed baud"
echo "$rounds rounds, alternating which goes first; medians (the machine may be loaded: see the spread)"
stop_wall=$(column_median stop.velm 1)
stop_cpu=$(column_median stop.velm 2)
n=1
for job in program read; do
    out=$(cat "$job.outbytes")
    in=$(cat "$job.inbytes")
    pauses=$(cat "$job.pauses")
    awk '{ print $1, $2 }' "$job.minhost-trace" >"$job.minhost-bytes"
    same=$(cmp -s "$job.minhost-bytes" "$job.velm-bytes" && echo yes || echo NO)
    wire=$(awk -v c=$((out + in)) -v p="$pauses" -v s=$speed 'BEGIN { printf "%.0f", c * 11e6 / s + p * 1000 }')
    velm_span=$(median "$job.span")
    host_span=$(median "$job.mspan")
    if [ "$job" = program ]; then what="programming $kbytes KB from 32-byte records"; near=3; else what="reading $kbytes KB"; near=10; fi
    echo
    echo "$n. $what, $out bytes out, $in in, $pauses pauses"
    echo "   same bytes as the minimal host: $same"
    echo "   spans (us): velm $(sort -n "$job.span" | tr '\n' ' ')  minimal host $(sort -n "$job.mspan" | tr '\n' ' ')"
    awk -v v="$velm_span" -v h="$host_span" -v w="$wire" -v near="$near" '
        function pct(a, b) { return 100 * (a - b) / b }
        function verdict(x, lim) { return (x >= -lim && x <= lim) ? "met" : "NOT met" }
        BEGIN {
            printf "   wire time:                     %9.3f s\n", w / 1e6
            printf "   minimal host:                  %9.3f s (%+.1f%% of wire time)\n", h / 1e6, pct(h, w)
            printf "   velm:                          %9.3f s\n", v / 1e6
            printf "   velm beside the minimal host:  %+8.1f%%  target within 3%%: %s\n", pct(v, h), verdict(pct(v, h), 3)
            printf "   velm beside wire time:         %+8.1f%%  target within %d%%: %s\n", pct(v, w), near, verdict(pct(v, w), near)
            printf "   minimal host beside wire time: %+8.1f%%  target within 5%%: %s\n", pct(h, w), verdict(pct(h, w), 5)
        }'
    wall=$(column_median "$job.velm" 1)
    cpu=$(column_median "$job.velm" 2)
    sim=$(column_median "$job.velm" 3)
    awk -v w="$wall" -v c="$cpu" -v sw="$stop_wall" -v sc="$stop_cpu" -v p="$sim" '
        BEGIN {
            share = 100 * (c - sc) / (w - sw)
            printf "   velm CPU, less a run that only stops: %.3f s of %.3f s  %.1f%% of wall  target < 10%%: %s\n", c - sc, w - sw, share, share < 10 ? "met" : "NOT met"
            printf "   promsim CPU while velm ran:    %.3f s  target < velm'"'"'s %.3f s: %s\n", p, c - sc, p < c - sc ? "met" : "NOT met"
        }'
    n=$((n + 1))
done
