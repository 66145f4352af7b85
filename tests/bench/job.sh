#!/usr/bin/env bash
# The one-line job, whole processes beside the protocol and beside the
# command file: velm -w (program and read back) of 4 KB and 16 KB at 57600
# baud on promsim --wire-time, in rounds that alternate which form goes
# first, and four such jobs at once on four promsims beside one alone.
# Medians are printed beside the targets.
#
# The protocol's own time of a job is what its exchange cannot do without:
# every character on the wire at 11 bits of its speed (taken from velm's
# wire trace of the same job, connection and the switch back to 9600
# included), the 1 ms pause after every request and the 2 ms on each side
# of a speed change (counted in promsim's log of the job); promsim run with
# --wire-time alone imposes no programming time of its own. The command
# file does the same job the way it must: comport, setspeed 57600, type,
# file, epromprogram, stop.
#
# Usage: tests/bench/job.sh [build folder] [rounds]   (default 3 rounds)
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-${VELM_BUILD_DIR:-build}}" && pwd)
rounds=${2:-3}
velm=$build/velm
promsim=$build/promsim
for p in "$velm" "$promsim"; do [ -x "$p" ] || { echo "job: $p is missing"; exit 1; }; done

work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

awk 'BEGIN { for (i = 0; i < 16384; i++) printf "%c", (i * 7 + 3) % 256 }' </dev/null >p16.bin
head -c 4096 p16.bin >p4.bin
for k in 4 16; do srec_cat "p$k.bin" -binary -o "p$k.hex" -intel -obs=32 2>/dev/null; done

# Four programmers; the first one also serves the single jobs.
for n in 1 2 3 4; do
    "$promsim" --link "$work/com$n" --wire-time --quiet --log "$work/sim$n.log" &
    sims+=($!)
done
for n in 1 2 3 4; do
    for _ in $(seq 100); do [ -e "$work/com$n" ] && break; sleep 0.05; done
    [ -e "$work/com$n" ] || { echo "job: promsim $n did not start"; exit 1; }
done

now() { date +%s%N; }
# oneline K [N]: the one-line job of K KB on programmer N; prints its wall time in us.
oneline() {
    local start end
    start=$(now)
    "$velm" -p 87C54 -P "$work/com${2:-1}" -q -w "p$1.hex" </dev/null >/dev/null 2>"err$1"
    end=$(now)
    echo $(((end - start) / 1000))
}
cmdfile() {
    local start end
    printf 'comport = 1\nsetspeed = E100\nepromtype = 8\nepromaddress = 0\nfilename = p%s.hex\nepromprogram\nstop\n' "$1" >"job$1.cmd"
    rm -f norba.cmd
    start=$(now)
    VELM_COM1=$work/com1 "$velm" "job$1.cmd" </dev/null >"cmd$1.log" 2>&1 || true
    end=$(now)
    grep -q 'EpromVerify : Pass' "cmd$1.log" || { echo "job: the command file job failed"; cat "cmd$1.log"; exit 1; }
    echo $(((end - start) / 1000))
}

# The protocol's own time of one traced job (us).
protocol_time() {
    local k=$1
    : >"sim1.log"
    "$velm" -p 87C54 -P "$work/com1" -q --trace "$work/trace$k" -w "p$k.hex" </dev/null >/dev/null
    awk -v simlog="$work/sim1.log" '
        $1 == "out" || $1 == "in" { wire += 11e6 / $3; chars++ }
        END {
            while ((getline line < simlog) > 0) { requests++; if (line ~ / ChangeSpeed /) speeds++ }
            printf "%.0f %d %d %d\n", wire + 1000 * (requests - speeds) + 4000 * speeds, chars, requests, speeds
        }' "$work/trace$k"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "One-line jobs on promsim --wire-time at 57600 baud, whole processes"
echo "$rounds rounds, alternating which goes first; medians (the machine may be loaded: see the spread)"
n=1
for k in 4 16; do
    read -r proto chars requests speeds < <(protocol_time "$k")
    : >"one$k" && : >"cmd$k"
    for ((r = 1; r <= rounds; r++)); do
        if ((r % 2)); then oneline "$k" >>"one$k"; cmdfile "$k" >>"cmd$k"; else cmdfile "$k" >>"cmd$k"; oneline "$k" >>"one$k"; fi
    done
    one=$(median <"one$k")
    cmd=$(median <"cmd$k")
    echo
    echo "$n. program and verify $k KB, $chars characters, $requests requests, $speeds speed changes"
    echo "   one-line runs (us): $(sort -n "one$k" | tr '\n' ' ')  command file: $(sort -n "cmd$k" | tr '\n' ' ')"
    awk -v o="$one" -v c="$cmd" -v p="$proto" '
        function pct(a, b) { return 100 * (a - b) / b }
        BEGIN {
            printf "   protocol time:                      %8.3f s\n", p / 1e6
            printf "   command file job:                   %8.3f s (%+.1f%% of protocol time)\n", c / 1e6, pct(c, p)
            printf "   one-line job:                       %8.3f s\n", o / 1e6
            printf "   one-line beside protocol time:      %+7.1f%%  target within 5%%: %s\n", pct(o, p), pct(o, p) <= 5 ? "met" : "NOT met"
            printf "   one-line beside the command file:   %+7.1f%%  target not slower: %s\n", pct(o, c), o <= c ? "met" : "NOT met"
        }'
    n=$((n + 1))
done

# Four jobs at once beside one alone, 4 KB each, alternating.
: >single && : >four
four_at_once() {
    local start end pids=()
    start=$(now)
    for m in 1 2 3 4; do
        "$velm" -p 87C54 -P "$work/com$m" -q -w p4.hex </dev/null >/dev/null 2>"err4.$m" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || { echo "job: a parallel job failed"; cat err4.*; exit 1; }; done
    end=$(now)
    echo $(((end - start) / 1000))
}
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then oneline 4 >>single; four_at_once >>four; else four_at_once >>four; oneline 4 >>single; fi
done
one=$(median <single)
all=$(median <four)
echo
echo "$n. four one-line jobs at once (4 KB each, one promsim each) beside one alone"
echo "   one alone (us): $(sort -n single | tr '\n' ' ')  four at once: $(sort -n four | tr '\n' ' ')"
awk -v o="$one" -v a="$all" 'BEGIN {
    printf "   four at once beside one alone:      %.2f x  target within 1.1 x: %s\n", a / o, a <= 1.1 * o ? "met" : "NOT met"
}'
