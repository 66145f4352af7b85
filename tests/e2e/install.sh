#!/usr/bin/env bash
# cmake --install into a fresh prefix (or, with VELM_PREFIX, a tree some
# other way installed, such as the unpacked Debian package): the two
# programs in bin/, the menu file, the sample command file, the example job
# and their firmware in share/velm/, the manual pages in share/man/man1/
# and rendering without a warning. The installed files must work together:
# velm, started in a new folder with the installed menu file and the sample
# job, runs the job against the installed promsim; the example job does the
# same from a file of its own; and a first start in an empty folder names
# the installed samples and the command that copies them.
set -uo pipefail
export LC_ALL=C.UTF-8

source_dir=$(cd "${VELM_SOURCE_DIR:-.}" && pwd)
work=$(mktemp -d)
promsim_pid=
cleanup() {
    [ -n "$promsim_pid" ] && kill "$promsim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok   $1"; }
fail() {
    failures=$((failures + 1))
    echo "FAIL $1${2:+: $2}"
}

if [ -n "${VELM_PREFIX:-}" ]; then
    prefix=$(cd "$VELM_PREFIX" && pwd)
else
    build=$(cd "${VELM_BUILD_DIR:-build}" && pwd)
    prefix=$work/prefix
    if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
        echo "FAIL cmake --install: $out"
        exit 1
    fi
fi

for f in bin/velm bin/promsim; do
    if [ -x "$prefix/$f" ]; then pass "$f"; else fail "$f" "missing or not executable"; fi
done
# A package installs the manual pages compressed: they are read here as a
# copy of their text.
mkdir -p "$work/man"
for page in velm promsim; do
    if [ -f "$prefix/share/man/man1/$page.1.gz" ] && [ ! -e "$prefix/share/man/man1/$page.1" ]; then
        gzip -dc "$prefix/share/man/man1/$page.1.gz" >"$work/man/$page.1"
    elif [ -e "$prefix/share/man/man1/$page.1" ]; then
        cp "$prefix/share/man/man1/$page.1" "$work/man/$page.1"
    fi
done
for f in share/velm/norba.mnu share/velm/norba.cmd share/velm/job.cmd share/velm/firmware.hex; do
    if [ -s "$prefix/$f" ]; then pass "$f"; else fail "$f" "missing or empty"; fi
done
for page in velm promsim; do
    if [ -s "$work/man/$page.1" ]; then pass "share/man/man1/$page.1"; else fail "share/man/man1/$page.1" "missing or empty"; fi
done
cmp -s "$prefix/share/velm/norba.mnu" "$source_dir/norba.mnu" || fail "share/velm/norba.mnu" "not the shipped menu file"

# Every option promsim lists is in its manual page.
for option in $("$prefix/bin/promsim" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
    grep -qF -- "${option//-/\\-}" "$work/man/promsim.1" || fail "promsim.1" "$option is not described"
done
# Every command keyword is in velm's, as "long (short)".
if command -v man >/dev/null; then
    velm_text=$(MANWIDTH=200 man -l "$work/man/velm.1" 2>/dev/null)
elif command -v groff >/dev/null; then
    velm_text=$(groff -man -Tutf8 -rLL=200n "$work/man/velm.1" 2>/dev/null | sed 's/.\x08//g')
else
    velm_text=
    echo "skip the keyword check of velm.1 (neither man nor groff is installed)"
fi
if [ -n "$velm_text" ]; then
    for pair in epromtype:et filename:fn execfilename:ef rambaseaddress:rba ramtopaddress:rta epromaddress:ea \
        blocklength:bl verifyifempty:vie epromread:er ramon:ron ramoff:roff ramclear:rc epromprogram:ep \
        epromcompare:ec filewrite:fw textcolor:tc specialtextcolor:stc bartextcolor:btc \
        barspecialtextcolor:bstc comport:cp setspeed:ss identify:id swapff:sf pause:p stop:s; do
        grep -qF "${pair%%:*} (${pair##*:})" <<<"$velm_text" || fail "velm.1" "${pair%%:*} (${pair##*:}) is not described"
    done
fi

for page in velm promsim; do
    file=$work/man/$page.1
    if command -v groff >/dev/null; then
        warnings=$(groff -man -ww -z "$file" 2>&1)
        if [ -z "$warnings" ]; then pass "$page.1 without groff warnings"; else fail "$page.1" "$warnings"; fi
    else
        echo "skip groff check of $page.1 (groff is not installed)"
    fi
    if command -v man >/dev/null; then
        text=$(MANWIDTH=80 man -l "$file" 2>&1)
        if grep -q "^NAME" <<<"$text" && grep -q "^EXIT STATUS" <<<"$text"; then
            pass "man -l $page.1"
        else
            fail "man -l $page.1" "$(head -3 <<<"$text")"
        fi
    else
        echo "skip man -l $page.1 (man is not installed)"
    fi
done

# The one-line jobs: every option of the summary is in the manual page and
# in the bash completion, which is installed where bash-completion looks
# under the prefix and completes options and part names.
completion=$prefix/share/bash-completion/completions/velm
if [ -s "$completion" ]; then pass "share/bash-completion/completions/velm"; else fail "bash completion" "not installed"; fi
for option in $("$prefix/bin/velm" -q --help | grep -oE -- '--[a-z-]+' | sort -u); do
    if [ -n "$velm_text" ]; then grep -qF -- "$option" <<<"$velm_text" || fail "velm.1" "$option is not described"; fi
    grep -qF -- " $option" "$completion" || fail "bash completion" "$option is missing"
done
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _velm; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" "$@" 2>/dev/null | sort | tr '\n' ' '
}
got=$(complete_words "$prefix/bin/velm" -p 87C5)
if [ "$got" = "87C51 87C52 87C54 " ]; then pass "bash completion: part names"; else fail "bash completion: -p 87C5" "$got"; fi
got=$(complete_words "$prefix/bin/velm" -p 87c5)
if [ "$got" = "87c51 87c52 87c54 " ]; then pass "bash completion: part names in lower case"; else
    fail "bash completion: -p 87c5" "$got"; fi
got=$(complete_words "$prefix/bin/velm" -p Temic)
if [ "$got" = "temic-87c51 temic-87c52 " ]; then pass "bash completion: maker and name, any case"; else
    fail "bash completion: -p Temic" "$got"; fi
got=$(complete_words "$prefix/bin/velm" -p au)
if [ "$got" = "auto " ]; then pass "bash completion: -p auto"; else fail "bash completion: -p au" "$got"; fi
got=$(complete_words "$prefix/bin/velm" --no)
if [ "$got" = "--no-verify " ]; then pass "bash completion: options"; else fail "bash completion: --no" "$got"; fi

# A new work folder as the README makes it: the installed menu file, the
# sample job and the firmware it names, against the installed promsim.
folder=$work/job
mkdir -p "$folder"
cp "$prefix/share/velm/norba.mnu" "$prefix/share/velm/norba.cmd" "$prefix/share/velm/firmware.hex" "$folder/"
cmp -s "$folder/firmware.hex" "$source_dir/firmware/blink.hex" || fail "share/velm/firmware.hex" "not the sample firmware"
if command -v srec_cat >/dev/null; then
    srec_cat "$folder/firmware.hex" -intel -fill 0xFF 0 0x800 -o "$work/firmware.bin" -binary 2>/dev/null
    "$prefix/bin/promsim" --link "$work/com1" --image "$work/chip.bin" --quiet &
    promsim_pid=$!
    for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
    (cd "$folder" && VELM_COM1=$work/com1 timeout 120 "$prefix/bin/velm" </dev/null >log 2>err)
    status=$?
    kill "$promsim_pid"
    wait "$promsim_pid"
    promsim_pid=
    if [ "$status" -ne 1 ]; then
        fail "sample job" "exit status $status"
    elif ! cmp -s <(head -c 2048 "$work/chip.bin") "$work/firmware.bin"; then
        fail "sample job" "the part does not hold the firmware; log: $(tr '\n' ' ' <"$folder/log" | head -c 600)"
    elif grep -qE "Errore|problemi|Problemi|non connesso" "$folder/log"; then
        fail "sample job" "$(grep -E "Errore|problemi|Problemi|non connesso" "$folder/log" | head -3)"
    else
        pass "sample job in a new folder"
    fi

    # The example job, run by name from a folder of its own: programs,
    # reads back into READBACK.MS3, compares, stops; and stays as it was.
    folder=$work/example
    mkdir -p "$folder"
    cp "$prefix/share/velm/norba.mnu" "$prefix/share/velm/job.cmd" "$prefix/share/velm/firmware.hex" "$folder/"
    "$prefix/bin/promsim" --link "$work/com1" --image "$work/chip2.bin" --quiet &
    promsim_pid=$!
    for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
    (cd "$folder" && VELM_COM1=$work/com1 timeout 120 "$prefix/bin/velm" job.cmd </dev/null >log 2>err)
    kill "$promsim_pid"
    wait "$promsim_pid"
    promsim_pid=
    if [ -f "$folder/READBACK.MS3" ]; then
        srec_cat "$folder/READBACK.MS3" -motorola -fill 0xFF 0 0x800 -o "$work/readback.bin" -binary 2>/dev/null
    fi
    if ! cmp -s <(head -c 2048 "$work/chip2.bin") "$work/firmware.bin"; then
        fail "example job" "the part does not hold the firmware; log: $(tr '\n' ' ' <"$folder/log" | head -c 600)"
    elif ! cmp -s "$work/readback.bin" "$work/firmware.bin"; then
        fail "example job" "READBACK.MS3 does not hold the firmware"
    elif ! grep -q "EpromVerify : Pass" "$folder/log" || grep -qE "Errore|problemi|Problemi" "$folder/log"; then
        fail "example job" "$(tr '\n' ' ' <"$folder/log" | head -c 600)"
    elif ! cmp -s "$folder/job.cmd" "$prefix/share/velm/job.cmd"; then
        fail "example job" "job.cmd was changed by the run"
    else
        pass "example job job.cmd"
    fi
else
    echo "skip the sample job (srec_cat is not installed)"
fi

# A first start in an empty folder: the two lines as ever, then where the
# installed samples are and how to copy them (run there, it must work).
empty=$work/empty
mkdir -p "$empty"
(cd "$empty" && "$prefix/bin/velm" </dev/null >out 2>err)
hint=$(grep -F "$prefix/share/velm" "$empty/err")
if grep -qF " Problemi con il file di comandi" "$empty/out" && grep -q "norba.cmd: No such file or directory" "$empty/err" &&
    [ -n "$hint" ]; then
    pass "an empty folder names the installed samples"
else
    fail "empty folder" "stdout: $(cat "$empty/out") stderr: $(cat "$empty/err")"
fi
copy=$(sed -n 's/.*: \(cp .*\)$/\1/p' <<<"$hint")
if [ -n "$copy" ] && (cd "$empty" && eval "$copy") && [ -s "$empty/norba.mnu" ] && [ -s "$empty/norba.cmd" ] &&
    [ -s "$empty/firmware.hex" ]; then
    pass "the copy command in the hint copies the samples"
else
    fail "the hint's copy command" "$hint"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
