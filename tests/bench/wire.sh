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
# The minimal host writes each request in one write and never looks for a
# busy, so its CPU says little about velm's. The programming job is
# therefore also held against the floor of a host that looks for busy
# before each byte as the protocol demands: the minimal host's
# program-paced session (a sleep until the byte before has crossed, a look
# that does not wait, a one-byte write, byte after byte), which sends the
# whole session of velm's command file byte for byte (checked). velm runs
# it with VELM_VERIFY=0 (without the read-back the floor does not make),
# and its CPU seconds less those of a velm run that only stops are held
# against the floor's CPU seconds: the same bytes, so the same work to do.
#
# Usage: tests/bench/wire.sh [build folder] [rounds]   (default 5 rounds)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
rounds=${2:-5}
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
common='comport = 1\nsetspeed = E100\nepromtype = 8\nepromaddress = 0\n'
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
# to JOB.velm and, for a job, its span on the wire to JOB.span. JOB
# unverified is the programming job with VELM_VERIFY=0: without the read-back
# that every programming run makes, the same exchange as the minimal host's.
run_velm() {
    local job=$1 cmd=$1 before after times
    [ "$job" = unverified ] && cmd=program
    rm -f "$job.trace" norba.cmd
    before=$(cpu_ticks "$sim_pid")
    times=$( {
        [ "$job" = unverified ] && export VELM_VERIFY=0
        TIMEFORMAT='%R %U %S'
        time VELM_TRACE=$work/$job.trace "$velm" "$cmd.cmd" >"$job.log" 2>&1 </dev/null
    } 2>&1 || true)
    after=$(cpu_ticks "$sim_pid")
    echo "$times" | awk -v p=$(((after - before))) -v hz="$ticks_per_second" '{ print $1, $2 + $3, p / hz }' >>"$job.velm"
    if [ "$job" != stop ]; then
        job_bytes "$job.trace" "$(cat "$cmd.inbytes")" "$job.velm-bytes" >>"$job.span"
        session_bytes "$job.trace" >"$job.velm-session"
    fi
}

# job_bytes TRACE WANT BYTES: the job in a wire trace starts with its first
# SetAddress at the job's speed and holds WANT bytes in; its bytes go to
# BYTES and its span (us) is printed.
job_bytes() {
    awk -v speed=$speed -v want="$2" -v bytes="$3" '
        $1 == "set" && $3 == speed { on = 1 }
        on && start == "" && $1 == "out" && $2 == "03" { start = $4 }
        start != "" && ($1 == "out" || $1 == "in") { print $1, $2 > bytes; if ($1 == "in" && ++n == want) { print $4 - start; exit } }
    ' "$1"
}
# session_bytes TRACE: every byte of a wire trace, and every change of speed.
session_bytes() { awk '$1 == "out" || $1 == "in" { print $1, $2 } $1 == "set" && $3 != speed { speed = $3; print $1, $3 }' "$1"; }

# run_minhost JOB: one whole minimal host process (JOB program,
# program-paced or read); appends "wall cpu" (s) to JOB.times.
run_minhost() {
    local job=$1 out times
    times=$( { TIMEFORMAT='%R %U %S'; time "$minhost" "$work/com1" "$job" "$kbytes" "$job.minhost-trace" >"$job.out" 2>"$job.err" </dev/null; } 2>&1) ||
        { cat "$job.err" >&2; echo "wire: the minimal host's $job job failed" >&2; exit 1; }
    echo "$times" | awk '{ print $1, $2 + $3 }' >>"$job.times"
    out=$(cat "$job.out")
    echo "$out" | awk '{ print $5 }' >>"$job.mspan"
    echo "$out" | awk '{ print $7 }' >"$job.outbytes"
    echo "$out" | awk '{ print $10 }' >"$job.inbytes"
    echo "$out" | awk '{ print $12 }' >"$job.pauses"
    session_bytes "$job.minhost-trace" >"$job.minhost-session"
}

# The minimal host first, once, for the byte counts velm's span is cut by.
run_minhost program >/dev/null
run_minhost read >/dev/null
: >program.mspan
: >read.mspan
: >program-paced.times
for ((r = 1; r <= rounds; r++)); do
    for job in program read; do
        # The programming job has the paced minimal host and velm without
        # the read-back too: velm's runs and the hosts take turns at going
        # first.
        if ((r % 2)); then
            run_velm "$job"
            if [ "$job" = program ]; then run_velm unverified; fi
            run_minhost "$job"
            if [ "$job" = program ]; then run_minhost program-paced; fi
        else
            if [ "$job" = program ]; then run_minhost program-paced; fi
            run_minhost "$job"
            if [ "$job" = program ]; then run_velm unverified; fi
            run_velm "$job"
        fi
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
    job_bytes "$job.minhost-trace" "$in" "$job.minhost-bytes" >/dev/null
    same=$(cmp -s "$job.minhost-bytes" "$job.velm-bytes" && echo yes || echo NO)
    wire=$(awk -v c=$((out + in)) -v p="$pauses" -v s=$speed 'BEGIN { printf "%.0f", c * 11e6 / s + p * 1000 }')
    velm_span=$(median "$job.span")
    host_span=$(median "$job.mspan")
    if [ "$job" = program ]; then what="programming $kbytes KB from 32-byte records"; near=3; else what="reading $kbytes KB"; near=10; fi
    echo
    echo "$n. $what, $out bytes out, $in in, $pauses pauses"
    echo "   same bytes as the minimal host: $same"
    if [ "$job" = program ]; then
        same=$(cmp -s unverified.velm-bytes "$job.minhost-bytes" && echo yes || echo NO)
        echo "   same bytes from velm without the read-back (VELM_VERIFY=0): $same"
        same=$(cmp -s unverified.velm-session program-paced.minhost-session && echo yes || echo NO)
        session_out=$(grep -c '^out ' program-paced.minhost-session)
        echo "   the whole session of velm without the read-back, byte for byte from the floor host: $same ($session_out bytes out)"
    fi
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
    floor_cpu=
    bare_cpu=
    if [ "$job" = program ]; then
        floor_cpu=$(column_median program-paced.times 2)
        bare_cpu=$(column_median unverified.velm 2)
    fi
    over=
    if [ "$job" = program ]; then
        # velm beside the floor round by round (the runs of a round are
        # next to each other in time, so a load that comes and goes falls
        # on both), then the median of the rounds.
        paste -d ' ' unverified.velm stop.velm program-paced.times |
            awk '{ printf "%.1f\n", 100 * (($2 - $5) - $8) / $8 }' | sort -n >floor.over
        over=$(median floor.over)
    fi
    awk -v w="$wall" -v c="$cpu" -v sw="$stop_wall" -v sc="$stop_cpu" -v p="$sim" -v fc="$floor_cpu" \
        -v bc="$bare_cpu" -v bytes="${session_out:-0}" -v over="$over" -v rounds="$(tr '\n' ' ' <floor.over 2>/dev/null)" '
        BEGIN {
            share = 100 * (c - sc) / (w - sw)
            printf "   velm CPU, less a run that only stops: %.3f s of %.3f s  %.1f%% of wall  target < 10%%: %s\n", c - sc, w - sw, share, share < 10 ? "met" : "NOT met"
            if (fc != "") {
                # The same session from both: CPU seconds beside CPU seconds.
                velm = bc - sc
                printf "   CPU for the session, velm without the read-back less a run that only stops: %.3f s (%.2f us a byte sent)\n", velm, 1e6 * velm / bytes
                printf "   CPU for the session, the floor (a host that looks for busy before each byte): %.3f s (%.2f us a byte sent)\n", fc, 1e6 * fc / bytes
                printf "   velm beside the floor, round by round (%%): %s\n", rounds
                printf "   velm beside the floor: %+.1f%%  target within 5%%: %s\n", over, over <= 5 ? "met" : "NOT met"
            }
            printf "   promsim CPU while velm ran:    %.3f s  target < velm'"'"'s %.3f s: %s\n", p, c - sc, p < c - sc ? "met" : "NOT met"
        }'
    n=$((n + 1))
done
