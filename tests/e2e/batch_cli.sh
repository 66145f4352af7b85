#!/usr/bin/env bash
# The command line and the files a run leaves: "?" alone, -h or --help ask
# for the usage line and the short help after it, more than one argument for
# the usage line alone, --version for the version; anything else names the
# command file ("--" first: the word after it, whatever its name); a
# missing command file ends the run before the RAM image exists; a run
# leaves an empty ram.tmp and always saves into norba.cmd of the directory
# it started in. Exit status 1 on every path but -h, --help and --version,
# which end with 0 as other tools' do. This build is not installed: its
# hints name the files of the source tree.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

run_velm "" "?"
expect_status "usage"
if [ "$(head -n 1 out.log)" = " USO : velm [filecomandi]" ] && [ "$(tail -c 1 out.log | od -An -c | tr -d ' ')" = '\n' ]; then
    pass "usage: the usage line first"
else
    fail "usage: the usage line" "$(cat -A out.log)"
fi
for word in VELM_COM1 VELM_COM2 VELM_VERIFY VELM_TRACE norba.mnu ram.tmp "man velm" \
    "$source_dir (programma non installato: norba.mnu docs/norba.cmd.sample"; do
    if grep -qF -- "$word" out.log; then pass "help names $word"; else fail "help lacks $word" "$(cat out.log)"; fi
done
help=$(cat out.log)
if [ -e ram.tmp ] || [ -e norba.cmd ]; then fail "usage: files left" "$(ls)"; else pass "usage: no files left"; fi
for args in "-h" "--help"; do
    run_velm "" "$args"
    if [ "$status" -eq 0 ] && [ "$(cat out.log)" = "$help" ]; then pass "help for $args: status 0"; else
        fail "help for $args" "$status $(cat -A out.log)"
    fi
done
run_velm "" a.cmd b.cmd
if [ "$status" -eq 1 ] && [ "$(cat out.log)" = " USO : velm [filecomandi]" ]; then pass "usage for two arguments"; else
    fail "usage for two arguments" "$status $(cat -A out.log)"
fi
run_velm "" --version
version=$(sed -n 's/^project(velm VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [ "$status" -eq 0 ] && [ "$(cat out.log)" = "velm $version" ] && [ -n "$version" ]; then pass "--version: status 0"; else
    fail "--version" "$status $(cat -A out.log) (project version $version)"
fi
if [ -e ram.tmp ] || [ -e norba.cmd ] || [ -e ./--version ]; then fail "--version: files left" "$(ls)"; else
    pass "--version: no files left"
fi

run_velm ""
expect_status "no norba.cmd"
if [ "$(cat -A out.log)" = ' Problemi con il file di comandi$' ]; then pass "no norba.cmd: the message"; else
    fail "no norba.cmd: the message" "$(cat -A out.log)"
fi
if [ -e ram.tmp ] || [ -e norba.cmd ]; then fail "no norba.cmd: files left" "$(ls)"; else pass "no norba.cmd: no files left"; fi
# Standard error: the file and the system's reason, then where the sample
# files are and the command that copies them.
if [ "$(sed -n 1p err.log)" = "velm: $PWD/norba.cmd: No such file or directory" ] &&
    [ "$(sed -n 2p err.log)" = "velm: programma non installato: i file di esempio sono nel sorgente $source_dir: per copiarli qui: cp $source_dir/norba.mnu . && cp $source_dir/docs/norba.cmd.sample norba.cmd && cp $source_dir/docs/job.cmd.sample job.cmd && cp $source_dir/firmware/blink.hex firmware.hex" ] &&
    [ "$(wc -l <err.log)" -eq 2 ]; then
    pass "no norba.cmd: standard error names the sample files"
else
    fail "no norba.cmd: standard error" "$(cat -A err.log)"
fi

run_velm "" "missing.cmd"
expect_status "missing argument file"
if [ "$(cat out.log)" = ' Problemi con il file di comandi' ]; then pass "missing argument file: the message"; else
    fail "missing argument file: the message" "$(cat -A out.log)"
fi
if [ "$(cat err.log)" = 'velm: missing.cmd: No such file or directory' ]; then pass "missing argument file: named on standard error"; else
    fail "missing argument file: standard error" "$(cat -A err.log)"
fi

# "?x" is a command file like any other.
printf 'ramon\nstop\n' >'?x'
run_velm "" "?x"
expect_status "?x"
if [ "$(cat out.log)" = $'RamOn\nAttendere il salvataggio della configurazione' ]; then pass "?x: executed as a command file"; else
    fail "?x: the log" "$(cat -A out.log)"
fi
expect_empty_ram "?x"

# Another command file, in another folder: the settings still go to
# norba.cmd here, and the file executed is left as it was.
rm -f norba.cmd ram.tmp
mkdir sub
printf 'filename = test\nstop\n' >sub/other.cmd
cp sub/other.cmd other.copy
run_velm "" sub/other.cmd
expect_status "other.cmd"
if [ "$(head -n 1 out.log)" = "FileName = TEST.ms3" ]; then pass "other.cmd: executed"; else
    fail "other.cmd: the log" "$(cat out.log)"
fi
if [ -f norba.cmd ] && [ ! -e sub/norba.cmd ] && cmp -s other.copy sub/other.cmd; then
    pass "other.cmd: settings saved into norba.cmd of the start-up folder"
else
    fail "other.cmd: where the settings went" "$(ls -R)"
fi
if grep -q '^ FileName = TEST.ms3'$'\r''$' norba.cmd; then pass "other.cmd: the name saved as echoed"; else
    fail "other.cmd: the saved name" "$(cat -A norba.cmd)"
fi
if grep -q '^ ComPort = 1'$'\r''$' norba.cmd; then pass "other.cmd: no port opened saves the default ComPort 1"; else
    fail "other.cmd: ComPort" "$(cat -A norba.cmd)"
fi
expect_empty_ram "other.cmd"
[ -e sub/ram.tmp ] && fail "other.cmd: ram.tmp in the command file's folder"

# "--" ends the options: a command file whose name starts with a dash.
printf 'filename = dash\nstop\n' >./-dash.cmd
cp norba.cmd norba.keep
run_velm "" -- -dash.cmd
expect_status "-- -dash.cmd"
if [ "$(head -n 1 out.log)" = "FileName = DASH.ms3" ]; then pass "-- -dash.cmd: executed as the command file"; else
    fail "-- -dash.cmd: the log" "$(cat out.log) $(cat err.log)"
fi
rm -f ./-dash.cmd
# After "--" even a word that would ask for the help names the command file.
for name in --help --version; do
    printf 'filename = named\nstop\n' >"./$name"
    run_velm "" -- "$name"
    expect_status "-- $name"
    if [ "$(head -n 1 out.log)" = "FileName = NAMED.ms3" ]; then pass "-- $name: executed as the command file"; else
        fail "-- $name: the log" "$(head -3 out.log) $(cat err.log)"
    fi
    rm -f "./$name"
done
mv norba.keep norba.cmd

# The saved file is the command file of the next start; the name comes
# back in upper case, as every name read from a command file.
run_velm ""
expect_status "next start"
if grep -qx 'FileName = TEST.MS3' out.log && grep -qx 'velm: nessun terminale: interfaccia a menu non disponibile' err.log; then
    pass "next start: replays norba.cmd, then no menus without a terminal"
else
    fail "next start" "$(cat out.log err.log)"
fi
finish
