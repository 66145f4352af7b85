#!/usr/bin/env bash
# Random ending signals on a programming job: each run starts the real velm
# on promsim (wire pace, programming pulses) with a job that identifies,
# programs 2 KB and stops, and sends it SIGTERM, SIGINT, SIGHUP or SIGQUIT
# at a random moment of the run. Every run must leave ram.tmp empty,
# promsim at 9600 (its last speed change, if any, back to 9600) and a
# norba.cmd that the next start replays cleanly: no line refused, the
# programmer found at the first comport, and saved again the same.
#
# Usage: scripts/signals.sh [RUNS] [SEED]   (default 100 runs)
# Environment: VELM_BUILD_DIR (default build), SIGNALS_PARALLEL (default 4).
# Prints one line per run and the counts; the status is non-zero when any
# run broke a rule.
set -uo pipefail
export LC_ALL=C

runs=${1:-100}
seed=${2:-$(($(date +%s) % 100000))}
parallel=${SIGNALS_PARALLEL:-4}
build=$(cd "${VELM_BUILD_DIR:-build}" && pwd)
velm=$build/velm
promsim=$build/promsim
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT

hex_of() {
    awk -v total="$1" -v value="$2" 'BEGIN {
        for (a = 0; a < total; a += 16) {
            sum = 16 + int(a / 256) + a % 256
            line = sprintf(":10%04X00", a)
            for (i = 0; i < 16; i++) { line = line sprintf("%02X", value); sum += value }
            printf "%s%02X\r\n", line, (256 - sum % 256) % 256
        }
        printf ":00000001FF\r\n"
    }'
}

one_run() {
    local n=$1
    local dir=$top/run$n
    mkdir -p "$dir"
    cd "$dir" || return 1
    RANDOM=$((seed + n))
    local signals=(TERM INT HUP QUIT)
    local sig=${signals[$((RANDOM % 4))]}
    local delay_ms=$((RANDOM % 8000))
    hex_of 2048 $((RANDOM % 256)) >big.hex
    printf 'comport = 1\nidentify\nepromtype = 0\nfilename = big.hex\nepromprogram\nstop\n' >job.cmd
    "$promsim" --link "$dir/com1" --image "$dir/chip.bin" --wire-time --tp --log "$dir/commands.log" --quiet \
        2>promsim.err &
    local sim=$!
    local tries=0
    while [ ! -e "$dir/com1" ] && [ "$tries" -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    VELM_COM1=$dir/com1 timeout -s KILL 120 "$velm" job.cmd </dev/null >out.log 2>err.log &
    local job=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    local vpid
    vpid=$(pgrep -P "$job" 2>/dev/null | head -1)
    [ -n "$vpid" ] && kill -s "$sig" "$vpid" 2>/dev/null
    wait "$job"
    local status=$?
    local problems=""
    [ "$status" -eq 1 ] || problems+=" status=$status"
    local size
    size=$(stat -c %s ram.tmp 2>/dev/null || echo missing)
    [ "$size" = 0 ] || problems+=" ram.tmp=$size"
    local last
    last=$(grep ' ChangeSpeed ' commands.log 2>/dev/null | tail -1)
    case $last in
    "" | *arg=06*ok*) ;;
    *) problems+=" promsim-not-at-9600" ;;
    esac
    if [ ! -f norba.cmd ]; then
        problems+=" no-norba.cmd"
    else
        cp norba.cmd saved.cmd
        VELM_COM1=$dir/com1 timeout -s KILL 120 "$velm" </dev/null >replay.log 2>replay.err
        grep -q 'Programmatore non connesso' replay.log && problems+=" replay-not-connected"
        grep -q 'comando sconosciuto\|senza fine riga\|manca il valore\|Unknown EpromType' replay.log replay.err &&
            problems+=" replay-refused-a-line"
        cmp -s saved.cmd norba.cmd || problems+=" replay-saved-other-settings"
    fi
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    local when=during
    grep -q 'EpromVerify : Pass' out.log && when=after-verify
    grep -q 'EpromProgram' out.log || when=before-programming
    if [ -z "$problems" ]; then
        echo "run $n: SIG$sig at ${delay_ms} ms ($when): ok"
    else
        echo "run $n: SIG$sig at ${delay_ms} ms ($when): FAIL$problems"
    fi
}

for ((n = 1; n <= runs; n++)); do
    one_run "$n" >"$top/result$n" &
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.1; done
done
wait
cat "$top"/result* | sort -t' ' -k2,2n >"$top/all"
cat "$top/all"
total=$(wc -l <"$top/all")
good=$(grep -c ': ok$' "$top/all")
echo "runs: $total, ok: $good, failed: $((total - good))"
for s in TERM INT HUP QUIT; do echo "  SIG$s: $(grep -c "SIG$s " "$top/all") runs"; done
for w in before-programming during after-verify; do echo "  $w: $(grep -c "($w)" "$top/all") runs"; done
[ "$good" -eq "$total" ]
