#!/usr/bin/env bash
# The saved configuration of one run replayed by the next in the same
# folder. The first run sets everything up from its own command file; the
# second starts with no argument, so it executes the norba.cmd the first
# one wrote: it finds the port, identify searches the fastest speed that
# promsim accepts (28800 here), and every setting comes back, so the file it
# writes in turn is the same. An unknown device type is refused and not
# saved, so the next start replays every line.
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

# An unknown type: the first run stops at it, the type stays 00 and is
# saved so; standard error says where.
rm -f norba.cmd
printf 'comport = 1\nepromtype = 2\nfilename = x.hex\n' >unknown.cmd
run_velm "" unknown.cmd
expect_status "unknown type"
same_log "unknown type: the log" unknown.log
expect_config "unknown type" unknown.config
if grep -q '^velm: unknown.cmd: riga 2: tipo di eprom 2 sconosciuto, resta 00; tipi conosciuti:$' err.log; then
    pass "unknown type: standard error names the line and the value"
else
    fail "unknown type: standard error" "$(cat err.log)"
fi

# The next start replays every line of the saved file, and saves it again
# the same.
run_velm ""
expect_status "unknown type replayed"
if grep -q '^EpromType = Intel 87C51' out.log && grep -q '^BarSpecialTextColor = 7C' out.log &&
    ! grep -q 'Unknown' out.log; then
    pass "unknown type replayed: every saved line replayed"
else
    fail "unknown type replayed: the log" "$(cat out.log)"
fi
expect_config "unknown type replayed" unknown.config
finish
