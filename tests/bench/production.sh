#!/usr/bin/env bash
# A production run at 57600 baud on promsim --wire-time: the time velm adds
# to each part beyond the protocol's own time, printed beside the target
# (under 0.2 s a part).
#
# velm's time for a part is the seconds its log line gives (from the line
# that asked for the part to the end of its read-back: the part check, the
# blank check, the serial file replaced and flushed, programming, the
# read-back). The protocol's own time of the same part is what its exchange
# cannot do without, as tests/bench/job.sh counts it: every character on
# the wire at 11 bits (from velm's wire trace), and the 1 ms pause after
# every request (counted in promsim's log). The parts are told apart in
# both by the pause the bench makes before each next part. The first part,
# which follows the connection at once, is left out.
#
# Usage: tests/bench/production.sh [build folder] [parts]   (default 6)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
parts=${2:-6}
velm=$build/velm
promsim=$build/promsim
for p in "$velm" "$promsim"; do [ -x "$p" ] || { echo "production: $p is missing"; exit 1; }; done

work=$(mktemp -d)
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"

awk 'BEGIN { for (i = 0; i < 3072; i++) printf "%c", (i * 7 + 3) % 256 }' </dev/null >fw.bin
srec_cat fw.bin -binary -o fw.ihx -intel -obs=32 2>/dev/null
mkdir tray
for ((n = 1; n <= parts; n++)); do : >"tray/$n"; done
"$promsim" --link "$work/com" --wire-time --quiet --tray tray --log sim.log 2>sim.err &
sim=$!
for _ in $(seq 100); do [ -e com ] && break; sleep 0.05; done

lines() { [ "$(wc -l <out.log)" -ge "$1" ]; }
mkfifo in.fifo
"$velm" -p 87C52 -P "$work/com" -b 57600 --trace "$work/trace" -w fw.ihx --serial FF0,3,bcd \
    --serial-file serial.txt --log run.csv --repeat <in.fifo >out.log 2>err.log &
host=$!
exec 3>in.fifo
for ((n = 2; n <= parts + 1; n++)); do
    for _ in $(seq 600); do lines $((n - 1)) && break; sleep 0.05; done
    sleep 0.5
    if ((n <= parts)); then
        kill -USR2 "$sim"
        for _ in $(seq 100); do grep -q "socket: chip $n\$" sim.err && break; sleep 0.02; done
        echo >&3
    else
        echo q >&3
    fi
done
exec 3>&-
wait "$host" || { echo "production: the run failed"; cat out.log err.log; exit 1; }
grep -c ',ok,' run.csv | grep -qx "$parts" || { echo "production: not every part ok"; cat run.csv; exit 1; }

echo "A production run on promsim --wire-time at 57600 baud, $parts parts of Intel 87C52 (3 KB and a 3-byte serial field)"
# Segments of both logs, split at the pauses between parts: per segment the
# protocol time in microseconds.
awk -v simlog=sim.log '
    $1 == "out" || $1 == "in" {
        t = $4
        if (seen && t - last > 300000) seg++
        wire[seg] += 11e6 / $3; seen = 1; last = t
    }
    END {
        s = 0; seen = 0
        while ((getline line < simlog) > 0) {
            split(line, f, " "); t = f[1] * 1e6
            if (seen && t - last > 300000) s++
            requests[s]++; seen = 1; last = t
        }
        for (i = 0; i <= seg; i++) printf "%d %.0f %d\n", i, wire[i] + 1000 * requests[i], requests[i]
    }' trace >segments
# Segment 0 is the connection and part 1; segments 1 .. parts-1 are parts
# 2 .. parts; the last one is the way back to 9600.
tail -n +2 run.csv | cut -d, -f2,7 | tr , ' ' >seconds
: >added
echo "   part   velm (s)   protocol (s)   requests   added by velm (s)"
while read -r part secs; do
    [ "$part" -ge 2 ] || continue
    read -r _ proto requests < <(awk -v s=$((part - 1)) '$1 == s' segments)
    added=$(awk -v a="$secs" -v p="$proto" 'BEGIN { printf "%.3f", a - p / 1e6 }')
    echo "$added" >>added
    printf "   %4d   %8.2f   %12.3f   %8d   %17s\n" "$part" "$secs" "$(awk -v p="$proto" 'BEGIN { print p / 1e6 }')" "$requests" "$added"
done <seconds
median=$(sort -n added | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
worst=$(sort -n added | tail -1)
awk -v m="$median" -v w="$worst" 'BEGIN {
    printf "   added by velm per part: median %.3f s, worst %.3f s   target under 0.2 s: %s\n", m, w, w < 0.2 ? "met" : "NOT met"
}'
# velm's own work between two exchanges shows as a pause on the line: the
# longest one within the measured parts (the serial file replaced and
# flushed falls into one of them).
awk -v last_seg=$((parts - 1)) '
    $1 == "out" || $1 == "in" {
        t = $4
        if (seen) { g = t - last; if (g > 300000) seg++; else if (seg >= 1 && seg <= last_seg && g > worst) worst = g }
        seen = 1; last = t
    }
    END { printf "   longest pause of velm between two bytes within a part: %.1f ms\n", worst / 1000 }' trace
echo "   (the log gives seconds to 0.01 s; the log line itself is written after the part is timed)"
