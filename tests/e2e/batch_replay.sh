#!/usr/bin/env bash
# The saved configuration of one run replayed by the next in the same
# folder. The first run sets everything up from its own command file; the
# second starts with no argument, so it executes the norba.cmd the first
# one wrote: it finds the port, identify searches the fastest speed that
# promsim accepts (28800 here), and every setting comes back, so the file it
# writes in turn is the same. An unknown device type is saved too, and then
# stops the next start at that same line.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

cat >setup.cmd <<'CMD'
comport = 1
epromtype = 5
epromaddress = 40
rambaseaddress = 200
blocklength = 100
filename = c:\fw\prog.hex
execfilename = tool.exe
swapff
textcolor = 1e
specialtextcolor = 4
bartextcolor = 30
barspecialtextcolor = 3f
stop
CMD

start_promsim --speeds 9600,19200,28800
run_velm "" setup.cmd
expect_status "first run"
expect_config "first run" replay.config
cp norba.cmd first.cmd

run_velm ""
expect_status "replay"
same_log "replay: the log" replay.log
if grep -qx "Velocita' impostata = 28800" out.log; then pass "replay: identify found 28800"; else
    fail "replay: the speed found" "$(grep Velocita out.log)"
fi
if cmp -s first.cmd norba.cmd; then pass "replay: the same settings saved again"; else fail "replay: saved settings changed"; fi

# An unknown type: the first run stops at it and saves it.
rm -f norba.cmd
printf 'comport = 1\nepromtype = 2\nfilename = x.hex\n' >unknown.cmd
run_velm "" unknown.cmd
expect_status "unknown type"
same_log "unknown type: the log" unknown.log
expect_config "unknown type" unknown.config

# The next start stops at the EpromType line of the saved file: the file
# name and the colours after it are not applied, and saved as before.
run_velm ""
expect_status "unknown type replayed"
same_log "unknown type replayed: the log" unknown-replay.log
expect_config "unknown type replayed" unknown.config
if [ -s err.log ]; then fail "unknown type replayed: no menus tried" "$(cat err.log)"; else
    pass "unknown type replayed: no menus tried"
fi
finish
