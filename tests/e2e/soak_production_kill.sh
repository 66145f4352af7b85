#!/usr/bin/env bash
# A production run killed with SIGKILL at random moments, 100 times, all on
# one serial file and one log (the simulated programmer's tray writes each
# chip through to its file, so a chip keeps what was burnt into it when the
# run dies). Afterwards, across every chip and the log: no serial number is
# in two chips or two log lines, every log line is whole, each line that
# says ok names a chip that holds the image with that number, and the
# serial file's number is above every number used. Slow: about two minutes.
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

runs=${VELM_KILL_RUNS:-100}
head -c 2048 pattern.bin >fw.bin
srec_cat fw.bin -binary -o fw.ihx -intel 2>/dev/null
field=4080  # FF0h: six ASCII digits
rm -f serial.txt run.csv
RANDOM=33
for ((run = 1; run <= runs; run++)); do
    tray=trays/$run
    mkdir -p "$tray"
    for chip in 1 2 3 4; do : >"$tray/$chip"; done
    printf '\n\n\n' | "$velm" -p 87C52 -P sim --sim-tray "$tray" -w fw.ihx --serial FF0,6,dec --serial-file serial.txt \
        --log run.csv --repeat >"out.$run" 2>"err.$run" &
    pid=$!
    sleep "$((RANDOM % 1300 / 1000)).$(printf '%03d' $((RANDOM % 1000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
pass "$runs runs killed"

# Every chip: the number it holds when it holds the image and a number.
: >held.txt
for chip in trays/*/*; do
    [ "$(stat -c %s "$chip")" -ge $((field + 6)) ] || continue
    number=$(dd if="$chip" bs=1 skip=$field count=6 2>/dev/null)
    [[ $number =~ ^[0-9]{6}$ ]] || continue
    if cmp -s <(head -c 2048 "$chip") fw.bin; then echo "$((10#$number)) image $chip"; else echo "$((10#$number)) partial $chip"; fi
done >held.txt
echo "   $(wc -l <held.txt) chips hold a number, $(grep -c ' image ' held.txt) of them the whole image"
dups=$(cut -d' ' -f1 held.txt | sort | uniq -d)
[ -z "$dups" ] && pass "no number in two chips" || fail "numbers in two chips" "$dups"

ts='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
line_re="^$ts,[0-9]+,[0-9]*,([0-9A-F]{8})?,(ok|already programmed|not blank|wrong part|failed|link lost),([0-9A-F]{5})?,[0-9]+\.[0-9]{2}\$"
bad=$(tail -n +2 run.csv | grep -Evc "$line_re")
if [ "$(head -1 run.csv)" = "time,part,serial,signature,result,address,seconds" ] && [ "$bad" -eq 0 ] &&
    [ "$(tail -c 1 run.csv | od -An -c | tr -d ' ')" = '\n' ]; then
    pass "every log line whole ($(($(wc -l <run.csv) - 1)) lines)"
else
    fail "log lines" "$bad not whole: $(tail -n +2 run.csv | grep -Ev "$line_re" | head -3)"
fi
logdups=$(tail -n +2 run.csv | cut -d, -f3 | grep . | sort | uniq -d)
[ -z "$logdups" ] && pass "no number in two log lines" || fail "numbers in two log lines" "$logdups"
missing=0
oks=0
while IFS=, read -r _ _ serial _ result _ _; do
    [ "$result" = ok ] || continue
    oks=$((oks + 1))
    grep -q "^$serial image " held.txt || { missing=$((missing + 1)); echo "   ok line $serial: no chip holds it"; }
done < <(tail -n +2 run.csv)
[ "$oks" -gt 0 ] && [ "$missing" -eq 0 ] && pass "each of $oks ok lines names a chip holding its number" ||
    fail "ok lines" "$missing of $oks without a chip"
next=$(cat serial.txt)
highest=$(cut -d' ' -f1 held.txt | sort -n | tail -1)
[[ $next =~ ^[0-9]+$ ]] && [ "$next" -gt "${highest:-0}" ] && pass "serial file $next above every number used (${highest:-none})" ||
    fail "serial file" "'$next', highest used $highest"
finish
