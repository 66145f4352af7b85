#!/usr/bin/env bash
# A byte altered on the line, with no line error (as a line without parity
# lets it through), while a one-line job checks what it read: programming
# whose read-back gets it reads the byte once more, finds it right, and
# ends with status 3, a fault of the line, naming the address of the byte,
# never "verificato" and never a part that failed; a read of the part twice (-r) that gets it in
# either read ends with status 1, "le due letture differiscono", and writes
# no file. promsim counts the bytes it sends to the host; the numbers below
# fall past the programming (-w) and in the first or the second read (-r).
set -uo pipefail
source "$(dirname "$0")/job_lib.bash"

p=(-p 87C52 -P "$work/com1")

# The five hexadecimal digits standard error names after "all' indirizzo ".
named() { grep -o "all' indirizzo [0-9A-F]\{5\}" "$work/err.log" | head -1 | awk '{ print $3 }'; }

no_result_line() {
    if [ -s "$work/out.log" ]; then fail "$1: no result line" "$(cat "$work/out.log")"; else pass "$1: no result line"; fi
}

# ---- -w: the read-back differs -----------------------------------------------
declare -A at
for n in 3000 3001; do
    rm -f "$work/chip.bin"
    start_promsim --alter-nth "$n"
    job "-w, byte $n altered in the read-back" 3 "${p[@]}" -w fw.ihx
    expect_err "-w, byte $n altered" "velm: Intel 87C52: errore di linea (non si ripete) all' indirizzo "
    no_result_line "-w, byte $n altered"
    at[$n]=$(named)
    stop_promsim
done
# The next byte on the line is the next address: the one named is the
# altered byte's own.
if [ -n "${at[3000]}" ] && [ $((16#${at[3001]})) -eq $((16#${at[3000]} + 1)) ]; then
    pass "-w: the address named is the altered byte's (${at[3000]}, ${at[3001]})"
else
    fail "-w: the address named" "${at[3000]} then ${at[3001]}"
fi

# ---- -r: the two reads differ ------------------------------------------------
for case in "3000 first" "7000 second"; do
    read -r n which <<<"$case"
    cp pattern.bin chip.bin
    rm -f dump.bin
    start_promsim --alter-nth "$n"
    job "-r, byte $n altered in the $which read" 1 "${p[@]}" -r dump.bin
    expect_err "-r, the $which read" "velm: Intel 87C52: le due letture differiscono all' indirizzo "
    no_result_line "-r, the $which read"
    if [ -e dump.bin ]; then fail "-r, the $which read: no file written" "$(ls -l dump.bin)"; else
        pass "-r, the $which read: no file written"; fi
    stop_promsim
done

no_files_left "every job"
finish
