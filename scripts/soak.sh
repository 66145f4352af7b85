#!/usr/bin/env bash
# Soak: the real velm in batch against promsim on a pseudo-terminal, over a
# line with random faults.
#
# Usage: scripts/soak.sh [JOBS] [SEED]
#   JOBS  how many jobs (default 100)
#   SEED  seed of the first job (default: from the clock); job i has the
#         seed SEED + i - 1, so "scripts/soak.sh 1 S" runs job S again alone.
# Environment:
#   VELM_BUILD_DIR  folder with velm and promsim (default: build)
#   SOAK_PARALLEL   jobs run at once (default 4)
#   SOAK_LIMIT      seconds one velm run may take before it counts as a
#                   hang (default 300)
#   SOAK_KEEP=1     keep every job's folder (those that went wrong are kept
#                   anyway)
#
# Each job writes a random 16 KB firmware as an Intel HEX file and runs, on
# a part of type 8 (the 87C54, 16 KB): program from the file, read the part
# back into the RAM image, write the image to an .ms3 file, compare, stop. Its promsim gets
# faults of its own: lost and corrupted bytes, busy spells, late busy before
# the acknowledge, now and then a byte that will not program, rarely a part
# that draws too much current or a programmer that stays silent. Standard
# input is /dev/null (every prompt ends with the Esc of the end of input) or,
# for some jobs, a few Enter keys (the retry prompts take them).
#
# About a third of the jobs only read: the part already holds the firmware,
# and the faults fall on the bytes toward the programmer (lost, corrupted
# with a line error, or one changed with none), where a garbled address or
# count would make the programmer read from elsewhere. Such a job reads the
# part into a raw file and into the RAM image, writes the image to an .ms3
# file and compares; a job that says nothing went wrong must have both
# files equal to the part byte for byte, and its compare must pass.
#
# Programming reads the part back (the log says so: "EpromVerify : Pass").
# A job that says nothing went wrong must leave promsim's memory and the
# .ms3 file equal to its firmware. A job that was told to retry and then
# went through to the end is held to the same. Any other job must say in
# its log what failed. A hang, a crash, wrong data behind a success, or a
# run that stops without a word makes the exit status non-zero.
set -uo pipefail

export LC_ALL=C

jobs=${1:-100}
seed=${2:-$(($(date +%s) % 1000000))}
parallel=${SOAK_PARALLEL:-4}
limit=${SOAK_LIMIT:-300}

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELM_BUILD_DIR:-$root/build}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "soak: no build folder $build"; exit 2; }
velm=$build/velm
promsim=$build/promsim
for program in "$velm" "$promsim"; do
    [ -x "$program" ] || { echo "soak: $program is missing (build it first)"; exit 2; }
done
for tool in srec_cat perl timeout cmp; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is missing (apt-get install srecord)"; exit 2; }
done
[ "$jobs" -ge 1 ] 2>/dev/null || { echo "usage: scripts/soak.sh [JOBS] [SEED]"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velm-soak.XXXXXX")
cleanup() {
    # Only the promsims this script started, by their pids.
    local f
    for f in "$work"/job-*/promsim.pid; do
        [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "soak: $jobs jobs, seed $seed, $parallel at a time, $limit s per run; work in $work"

# Messages after which the job went on: a retry prompt that was answered,
# a refused speed (the link stays at 9600).
recoverable_re="Errore di comunicazione col programmatore\.|Errore di programmazione all' indirizzo|Speed Error !"
# Messages that end a job, or leave it without a programmer.
fatal_messages=(
    "Programmatore non connesso su questo comport !"
    "Prom Programmer non connesso correttamente"
    "Problemi con il file"
    "problemi di sintassi nel file"
    "problemi di comunicazione con il Prom PRogrammer"
    "Eprom non programmabile all' indirizzo "
    "L' eprom assorbe troppa corrente"
    "Errore di confronto all' indirizzo "
    "Problemi con i file"
    "Errore Rx Tx"
    "Eprom diversa dal tipo scelto"
    "Zoccolo vuoto o eprom girata"
)

# pick VAR WORD...: VAR = one of the words, from the job's RANDOM (in this
# shell: a subshell would draw from a fresh seed).
pick() {
    local -n into=$1
    shift
    local words=("$@")
    into=${words[RANDOM % ${#words[@]}]}
}
chance() { [ $((RANDOM % 100)) -lt "$1" ]; }

# The file of job folder $1 named $2 in any case (velm writes names in
# upper case).
find_file() {
    local f
    for f in "$1"/*; do
        [ "$(basename "$f" | tr a-z A-Z)" = "$(tr a-z A-Z <<<"$2")" ] && { echo "$f"; return 0; }
    done
    return 1
}

# run_job INDEX SEED: one job in $work/job-INDEX; its verdict goes into
# the file result there, as: outcome|kind|seconds|options.
run_job() {
    local index=$1 jobseed=$2
    local dir=$work/job-$index
    mkdir -p "$dir"
    cd "$dir" || return
    RANDOM=$jobseed

    # ---- the fault profile -------------------------------------------------
    local opts=(--seed "$jobseed" --quiet)
    local speed drop corrupt a b job=program
    chance 35 && job=read
    pick speed "" 4B00 7080 E100 E100
    if [ "$job" = read ]; then
        # Toward the programmer only; now and then one byte changed with no
        # line error, anywhere in the job.
        pick drop 0 0 0.00001 0.00003 0.0001
        pick corrupt 0 0.00001 0.00003 0.0001 0.0003
        [ "$drop" != 0 ] && opts+=(--drop-in-rate "$drop")
        [ "$corrupt" != 0 ] && opts+=(--corrupt-in-rate "$corrupt")
        if chance 50; then
            printf -v a %02X $((1 << (RANDOM % 8)))
            opts+=(--alter-in-nth $((300 + RANDOM % 60000)) --alter-mask "$a")
        fi
    else
        pick drop 0 0 0 0.000003 0.00001 0.00003 0.0001
        pick corrupt 0 0 0 0 0.000003 0.00001 0.00003
        [ "$drop" != 0 ] && opts+=(--drop-rate "$drop")
        [ "$corrupt" != 0 ] && opts+=(--corrupt-rate "$corrupt")
    fi
    if chance 50; then
        pick a 5 17 64 200 1000
        pick b 2000 2000 20000
        opts+=(--busy-every "$a" --busy-us "$b")
    fi
    if chance 30; then
        pick a 0.001 0.01 0.05
        pick b 100 1000
        opts+=(--late-busy-rate "$a" --late-busy-us "$b")
    fi
    if chance 30; then
        # Some programming pulses longer than a character at 57600 (191 us)
        # and even at 9600 (1146 us): busy spells inside the blocks.
        pick a 20 50 100 400 400 1500
        opts+=(--tp-us "$a")
    fi
    if chance 10; then opts+=(--speeds 9600,19200); fi
    if [ "$job" = program ]; then
        if chance 8; then
            printf -v a %X $((RANDOM % 0x4000))
            opts+=(--fail-at "$a")
        fi
        if chance 3; then opts+=(--over-current); fi
        if chance 2; then opts+=(--silent); fi
    fi
    local keys=eof
    chance 35 && keys=enter
    local identify=0
    chance 50 && identify=1

    # ---- the firmware: random bytes with a few erased stretches ------------
    perl -e '
        srand($ARGV[0]);
        my @b = map { int rand 256 } 1 .. 16384;
        for (1 .. int rand 4) {
            my $at = int rand 16384; my $n = 32 + int rand 1024;
            $b[$_] = 255 for $at .. ($at + $n > 16383 ? 16383 : $at + $n);
        }
        print pack "C*", @b;' "$jobseed" >src.bin
    local obs unfill=()
    pick obs 16 32
    chance 50 && unfill=(-unfill 0xFF 16) # leave the erased stretches out
    if ! srec_cat src.bin -binary "${unfill[@]}" -o fw.hex -intel -address-length=2 -obs="$obs" 2>srec.err; then
        echo "SETUP|srec_cat could not write the HEX file: $(head -1 srec.err)|0|" >result
        return
    fi

    {
        echo "comport = 1"
        [ -n "$speed" ] && echo "setspeed = $speed"
        [ "$identify" = 1 ] && echo "identify"
        echo "epromtype = 8"
        echo "epromaddress = 0"
        echo "rambaseaddress = 0"
        echo "blocklength = 4000"
        if [ "$job" = read ]; then
            echo "filename = back.bin"
            echo "epromread"
        else
            echo "filename = fw.hex"
            echo "epromprogram"
        fi
        echo "ramon"
        echo "epromread"
        echo "filename = out.ms3"
        echo "filewrite"
        echo "epromcompare"
        echo "stop"
    } >job.cmd
    # A read job's part holds the firmware from the start.
    if [ "$job" = read ]; then
        { cat src.bin; head -c $((524288 - 16384)) /dev/zero | tr '\0' '\377'; } >chip.bin
        cp src.bin part.bin
    fi
    cp "$root/norba.mnu" . 2>/dev/null
    if [ "$keys" = enter ]; then printf '\r\r\r' >keys; else : >keys; fi
    [ "$keys" = eof ] && keys_file=/dev/null || keys_file=keys

    local described="$job: ${opts[*]} keys=$keys speed=${speed:-2580} identify=$identify records=$obs${unfill:+ gaps}"
    echo "job $index seed $jobseed: $described" >job.txt

    # ---- the run -----------------------------------------------------------
    "$promsim" --link "$dir/com1" --image "$dir/chip.bin" "${opts[@]}" 2>promsim.err &
    local ppid=$!
    echo "$ppid" >promsim.pid
    local tries=0
    while [ ! -e "$dir/com1" ] && [ $tries -lt 200 ]; do
        kill -0 "$ppid" 2>/dev/null || break
        sleep 0.02
        tries=$((tries + 1))
    done
    if [ ! -e "$dir/com1" ]; then
        kill "$ppid" 2>/dev/null
        echo "SETUP|promsim did not start|0|$described" >result
        return
    fi

    local t0 t1 status
    t0=$(date +%s.%N)
    VELM_COM1=$dir/com1 timeout -k 10 "$limit" "$velm" job.cmd <"$keys_file" >log 2>err
    status=$?
    t1=$(date +%s.%N)
    local seconds
    seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')

    kill -TERM "$ppid" 2>/dev/null
    wait "$ppid"
    local pstatus=$?
    rm -f promsim.pid

    # ---- the verdict -------------------------------------------------------
    local outcome kind
    verdict() { outcome=$1 kind=$2; }
    local fatal="" m
    for m in "${fatal_messages[@]}"; do
        if grep -qF -- "$m" log; then
            fatal=${m% }
            break
        fi
    done
    local recovered
    recovered=$(grep -oE "$recoverable_re" log | sort -u | paste -sd+ -)

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        verdict HANG "no end within $limit s"
    elif [ "$status" -ne 1 ]; then
        verdict CRASH "exit status $status"
    elif grep -qE 'AddressSanitizer|runtime error|LeakSanitizer' err; then
        verdict CRASH "sanitizer report"
    elif [ "$pstatus" -ne 0 ] || [ ! -f chip.bin ]; then
        verdict CRASH "promsim ended with $pstatus"
    elif [ -n "$fatal" ]; then
        verdict failed "$fatal"
    elif ! grep -q '^FileWrite' log || ! grep -q 'Attendere il salvataggio' log; then
        verdict SILENT "the run stopped without saying why"
    elif [ "$job" = read ]; then
        # Both files as the part held them. A request garbled into a
        # WriteBlock may have changed the part on the way: then each file
        # may also be the part as it ended.
        local bad="" f out changed=""
        cmp -s <(head -c 16384 chip.bin) part.bin || changed=" (the part was changed by a garbled request)"
        if ! f=$(find_file . back.bin); then
            bad="no raw file written"
        elif ! cmp -s "$f" part.bin && ! { [ -n "$changed" ] && cmp -s "$f" <(head -c 16384 chip.bin); }; then
            bad="the raw file differs from the part"
        elif ! out=$(find_file . out.ms3); then
            bad="no .ms3 file written"
        elif ! srec_cat "$out" -motorola -fill 0xFF 0 0x4000 -o back.ms3.bin -binary 2>srec.err; then
            bad="the .ms3 file does not decode: $(head -1 srec.err)"
        elif ! cmp -s back.ms3.bin part.bin && ! { [ -n "$changed" ] && cmp -s back.ms3.bin <(head -c 16384 chip.bin); }; then
            bad="the .ms3 file differs from the part"
        fi
        if [ -n "$bad" ]; then
            verdict WRONG "$bad$changed"
        elif [ -n "$recovered" ]; then
            verdict recovered "$recovered$changed"
        else
            verdict success "${changed# }"
        fi
    elif ! grep -qx 'EpromVerify : Pass' log; then
        verdict SILENT "programming went through without reading the part back"
    else
        # The run went to its end: the part and the file must be right.
        local bad=""
        if ! cmp -s <(head -c 16384 chip.bin) src.bin; then
            bad="the part differs from the firmware"
        elif [ -n "$(tail -c +16385 chip.bin | tr -d '\377' | head -c 1)" ]; then
            bad="the part holds bytes past 16 KB"
        else
            local out
            if ! out=$(find_file . out.ms3); then
                bad="no .ms3 file written"
            elif ! srec_cat "$out" -motorola -fill 0xFF 0 0x4000 -o back.bin -binary 2>srec.err ||
                grep -v 'warning: no header record' srec.err | grep -q .; then
                bad="the .ms3 file does not decode: $(head -1 srec.err)"
            elif ! cmp -s back.bin src.bin; then
                bad="the .ms3 file differs from the firmware"
            fi
        fi
        if [ -n "$bad" ]; then
            verdict WRONG "$bad${recovered:+ (after: $recovered)}"
        elif [ -n "$recovered" ]; then
            verdict recovered "$recovered"
        else
            verdict success ""
        fi
    fi
    echo "$outcome|$kind|$seconds|$described" >result
}

# ---- the jobs, a few at a time ---------------------------------------------
running=0
for ((i = 1; i <= jobs; i++)); do
    (run_job "$i" $((seed + i - 1))) &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

# ---- the summary -------------------------------------------------------------
successes=0
read_jobs=0
read_right=0
read_failed=0
recovered=0
failed=0
bad=0
longest=0
longest_job=""
declare -A kinds=()
for ((i = 1; i <= jobs; i++)); do
    dir=$work/job-$i
    jobseed=$((seed + i - 1))
    if [ ! -f "$dir/result" ]; then
        line="CRASH|the job left no verdict|0|"
    else
        line=$(cat "$dir/result")
    fi
    IFS='|' read -r outcome kind seconds described <<<"$line"
    if [[ $described == read:* ]]; then
        read_jobs=$((read_jobs + 1))
        case $outcome in
            success | recovered) read_right=$((read_right + 1)) ;;
            failed) read_failed=$((read_failed + 1)) ;;
        esac
    fi
    case $outcome in
        success) successes=$((successes + 1)) ;;
        recovered) recovered=$((recovered + 1)) ;;
        failed) failed=$((failed + 1)) ;;
        *) bad=$((bad + 1)) ;;
    esac
    if [ "$outcome" != success ]; then
        key="$outcome: $kind"
        [ "$outcome" = recovered ] && key="recovered after: $kind"
        if [ "$outcome" = failed ]; then
            key="said: $kind"
            # A failure on a line that lost and corrupted nothing is worth
            # a look of its own.
            grep -qE -- '--(drop|corrupt)(-in)?-rate|--alter-in-nth|--fail-at|--over-current|--silent' <<<"$described" ||
                key="$key (no byte lost or corrupted)"
        fi
        kinds[$key]=$((${kinds[$key]:-0} + 1))
    fi
    if awk -v a="$seconds" -v b="$longest" 'BEGIN { exit !(a > b) }'; then
        longest=$seconds
        longest_job="job $i (seed $jobseed)"
    fi
    case $outcome in
        success | recovered)
            printf 'job %3d seed %-8s %5s s  %s%s\n' "$i" "$jobseed" "$seconds" "$outcome" "${kind:+: $kind}"
            [ "${SOAK_KEEP:-0}" = 1 ] || rm -rf "$dir"
            ;;
        failed)
            printf 'job %3d seed %-8s %5s s  %s: %s  [%s]\n' "$i" "$jobseed" "$seconds" "$outcome" "$kind" \
                "$described"
            [ "${SOAK_KEEP:-0}" = 1 ] || rm -rf "$dir"
            ;;
        *)
            printf 'job %3d seed %-8s %5s s  %s: %s  [%s] kept in %s\n' "$i" "$jobseed" "$seconds" "$outcome" \
                "$kind" "$described" "$dir"
            ;;
    esac
done

echo
echo "soak summary (seed $seed)"
echo "  jobs:                 $jobs"
echo "  successes:            $successes"
echo "  recovered and right:  $recovered"
echo "  failed, and said so:  $failed"
echo "  hang/crash/wrong:     $bad"
echo "  of them read jobs:    $read_jobs ($read_right right, $read_failed failed and said so)"
if [ ${#kinds[@]} -gt 0 ]; then
    echo "  kinds:"
    for key in "${!kinds[@]}"; do printf '    %4d  %s\n' "${kinds[$key]}" "$key"; done | sort -k1,1nr -k2
fi
echo "  longest job:          $longest s, $longest_job"

if [ "$bad" -ne 0 ]; then
    echo "soak: FAILED ($bad job(s) hung, crashed, stopped silently or left wrong data)"
    exit 1
fi
[ "${SOAK_KEEP:-0}" = 1 ] || rm -rf "$work"
echo "soak: passed"
