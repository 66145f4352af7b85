#!/usr/bin/env bash
# Four one-line jobs at once in one folder, each on a promsim of its own:
# no lock and no file of the folder stands between them, each ends well
# and each chip holds the firmware. (How long four take beside one is a
# figure of tests/bench/job.sh.)
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

sims=()
stop_all() { for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; sims=(); }
trap 'stop_all; cleanup' EXIT
for n in 1 2 3 4; do
    "$promsim" --link "$work/com$n" --image "$work/chip$n.bin" --quiet --wire-time &
    sims+=($!)
done
for n in 1 2 3 4; do
    for _ in $(seq 100); do [ -e "$work/com$n" ] && break; sleep 0.05; done
done
jobs=()
for n in 1 2 3 4; do
    timeout 120 "$velm" -p 87C52 -P "$work/com$n" -w fw.ihx -r "back$n.bin" </dev/null >"out$n.log" 2>"err$n.log" &
    jobs+=($!)
done
for n in 1 2 3 4; do
    wait "${jobs[$((n - 1))]}"
    status=$?
    if [ "$status" -eq 0 ] && [ "$(wc -l <"out$n.log")" -eq 2 ]; then pass "job $n of 4: exit status 0, two result lines"; else
        fail "job $n of 4" "$status $(cat "err$n.log")"; fi
    same_text "job $n of 4: read back, the whole part" part.bin "back$n.bin"
done
stop_all
for n in 1 2 3 4; do
    if cmp -s <(head -c 4096 "chip$n.bin") pattern.bin; then pass "chip $n: byte for byte"; else fail "chip $n" "differs"; fi
done
no_files_left "four jobs"
finish
