# Shared by the batch_*.sh scripts (sourced, never run on its own): the real
# velm on command files in a fresh work folder, promsim on a pty as the
# programmer on COM1, and checks of the console log and of the files a run
# leaves. Everything started here is ended by the exit trap; every run of
# velm has a time limit, so nothing can hang the test set.

export LC_ALL=C.UTF-8

build=${VELM_BUILD_DIR:-build}
source_dir=${VELM_SOURCE_DIR:-.}
build=$(cd "$build" && pwd)
source_dir=$(cd "$source_dir" && pwd)
velm=$build/velm
promsim=$build/promsim
fixtures=$source_dir/tests/e2e/fixtures

for program in "$velm" "$promsim"; do
    if [ ! -x "$program" ]; then
        echo "FAIL: $program is missing (build it first)"
        exit 1
    fi
done

work=$(mktemp -d)
promsim_pid=

stop_promsim() {
    if [ -n "$promsim_pid" ]; then
        kill "$promsim_pid" 2>/dev/null
        wait "$promsim_pid" 2>/dev/null
        promsim_pid=
    fi
}
# VELM_E2E_KEEP=1 keeps the work folder for a look at what a run left.
cleanup() {
    stop_promsim
    if [ "${VELM_E2E_KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work" || exit 1

failures=0
pass() { echo "ok   $1"; }
fail() {
    failures=$((failures + 1))
    echo "FAIL $1${2:+: $2}"
}
finish() {
    stop_promsim
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# start_promsim [OPTIONS...]: the programmer on $work/com1, its memory in
# $work/chip.bin (written when it ends).
start_promsim() {
    stop_promsim
    rm -f "$work/com1"
    "$promsim" --link "$work/com1" --image "$work/chip.bin" --quiet "$@" 2>"$work/promsim.err" &
    promsim_pid=$!
    local tries=0
    while [ ! -e "$work/com1" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$promsim_pid" 2>/dev/null; then
            echo "FAIL promsim did not come up"
            cat "$work/promsim.err"
            exit 1
        fi
        sleep 0.05
    done
}

# run_velm KEYS [ARGS...]: velm in $work with COM1 on promsim, standard
# input from the text KEYS; the log in out.log, standard error in err.log,
# the exit status in $status.
run_velm() {
    local keys=$1
    shift
    printf '%s' "$keys" >"$work/keys.in"
    VELM_COM1=$work/com1 VELM_COM2=$work/com2-absent timeout 120 "$velm" "$@" <"$work/keys.in" \
        >"$work/out.log" 2>"$work/err.log"
    status=$?
    if [ "$status" -eq 124 ]; then
        echo "FAIL velm did not end within 120 s"
        cat "$work/out.log"
        exit 1
    fi
}

# expect_status NAME: velm ends with status 1 on every path.
expect_status() {
    if [ "$status" -eq 1 ]; then pass "$1: exit status 1"; else fail "$1: exit status" "$status"; fi
}

# same_text NAME EXPECTED-FILE ACTUAL-FILE: byte for byte, with a diff.
same_text() {
    if cmp -s "$2" "$3"; then
        pass "$1"
    else
        fail "$1" "differs from $(basename "$2")"
        diff -a "$2" "$3" | cut -c1-160 | head -40
    fi
}

# same_log NAME FIXTURE: out.log against tests/e2e/fixtures/FIXTURE.
same_log() { same_text "$1" "$fixtures/$2" "$work/out.log"; }

# The saved configuration as text with LF line ends, for comparing with a
# fixture; the CR LF form is checked on its own.
crlf_only() {
    # Every line end is CR LF and the last item has none.
    local file=$1
    local lf crlf
    lf=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file")
    if [ "$lf" -eq "$crlf" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
        return 0
    fi
    return 1
}
saved_config() { tr -d '\r' <"$work/norba.cmd"; }

# expect_config NAME FIXTURE: norba.cmd has CR LF line ends, none after the
# last item, and the lines of the fixture.
expect_config() {
    if [ ! -f "$work/norba.cmd" ]; then
        fail "$1" "no norba.cmd"
        return
    fi
    if crlf_only "$work/norba.cmd"; then pass "$1: CR LF line ends, none after the last item"; else
        fail "$1: line ends"; od -c "$work/norba.cmd" | tail -5
    fi
    saved_config >"$work/config.txt"
    printf '%s' "$(cat "$fixtures/$2")" >"$work/config.expected"
    same_text "$1: saved settings" "$work/config.expected" "$work/config.txt"
}

# wait_until SECONDS COMMAND...: poll until the command succeeds.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    while ! "$@"; do
        if [ "$SECONDS" -gt "$deadline" ]; then return 1; fi
        sleep 0.05
    done
}

expect_empty_ram() {
    if [ -f "$work/ram.tmp" ] && [ ! -s "$work/ram.tmp" ]; then pass "$1: ram.tmp left empty"; else
        fail "$1: ram.tmp" "$(ls -l "$work/ram.tmp" 2>&1)"
    fi
}
