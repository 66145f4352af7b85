# Shared by the job_*.sh scripts (sourced, never run on its own): the
# one-line jobs of the command line on top of batch_lib.bash (the work
# folder, promsim on a pty, pass and fail), and the test data: a 4 KB
# pattern as Intel HEX, S19 and raw binary, made by srec_cat as a
# toolchain would hand them over, and what the 87C52 of every job here
# holds once it is programmed from it: its 8 KB, the pattern and FFh.
source "$(dirname "${BASH_SOURCE[0]}")/batch_lib.bash"

part_size=8192
awk 'BEGIN { for (i = 0; i < 4096; i++) printf "%c", (i * 7 + 3) % 256 }' </dev/null >"$work/pattern.bin"
{ cat "$work/pattern.bin"; head -c $((part_size - 4096)) /dev/zero | tr '\0' '\377'; } >"$work/part.bin"
srec_cat "$work/pattern.bin" -binary -o "$work/fw.ihx" -intel 2>/dev/null
srec_cat "$work/pattern.bin" -binary -o "$work/fw.s19" -motorola 2>/dev/null

# job NAME WANT ARGS...: one velm job in $work, standard input closed as in
# a Makefile without a terminal, a time limit; out.log, err.log, $status,
# and the exit status checked against WANT.
job() {
    local name=$1 want=$2
    shift 2
    timeout 120 "$velm" "$@" </dev/null >"$work/out.log" 2>"$work/err.log"
    status=$?
    if [ "$status" -eq "$want" ]; then pass "$name: exit status $want"; else
        fail "$name: exit status" "$status, wanted $want: $(head -c 400 "$work/err.log")"
    fi
}

# expect_out NAME REGEX: standard output is exactly lines matching REGEX
# (one per line of the pattern, separated by newlines in REGEX).
expect_out() {
    if grep -Eqx -- "$2" "$work/out.log" && [ "$(wc -l <"$work/out.log")" -eq "${3:-1}" ]; then pass "$1: result line"; else
        fail "$1: standard output" "$(cat -A "$work/out.log" | head -5)"
    fi
}
expect_err() {
    if grep -Fq -- "$2" "$work/err.log"; then pass "$1: named on standard error"; else
        fail "$1: standard error" "$(cat "$work/err.log" | head -5)"
    fi
}

# chip_is NAME FILE: the first bytes of the part as promsim saved them
# (promsim must have been stopped) equal FILE byte for byte.
chip_is() {
    if cmp -s <(head -c "$(stat -c %s "$2")" "$work/chip.bin") "$2"; then pass "$1: chip byte for byte"; else
        fail "$1: chip" "differs from $(basename "$2")"
    fi
}

no_files_left() {
    if [ -e "$work/norba.cmd" ] || [ -e "$work/ram.tmp" ]; then fail "$1: files left" "$(ls "$work")"; else
        pass "$1: no norba.cmd, no ram.tmp"
    fi
}
