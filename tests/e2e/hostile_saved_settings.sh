#!/usr/bin/env bash
# Saved settings replay to the same settings. A run that never took a port
# saves ComPort = 1 (the default), not 2; an unknown device type is
# refused, leaves EpromType as it was, and standard error names the file,
# the line and the value with the known types; save, replay, save again
# gives the same bytes.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

# --- a stop-only run -----------------------------------------------------------
printf 'stop\n' >job.cmd
run_velm "" job.cmd
expect_status "stop only"
if grep -q '^ ComPort = 1'$'\r''$' norba.cmd; then pass "stop only: the saved port is COM1"; else
    fail "stop only: the saved port" "$(head -1 norba.cmd | od -c | head -2)"
fi

# --- an unknown type after a known one ----------------------------------------------
printf 'epromtype = c\nepromaddress = 7ffff\nepromtype = ffff\nstop\n' >job.cmd
run_velm "" job.cmd
expect_status "unknown type"
if grep -qx 'Unknown EpromType' out.log; then pass "unknown type: the log says so"; else
    fail "unknown type: the log" "$(cat out.log)"
fi
if grep -q '^velm: job.cmd: riga 3: tipo di eprom FFFF sconosciuto, resta 0C; tipi conosciuti:$' err.log &&
    grep -q '^  0C Atmel 89C51 Signature=1E51FF00h' err.log && [ "$(grep -c '^  [0-9A-F][0-9A-F] ' err.log)" -eq 7 ]; then
    pass "unknown type: standard error names file, line, value and the known types"
else
    fail "unknown type: standard error" "$(cat err.log)"
fi
saved=$(tr -d '\r' <norba.cmd)
case $saved in
*"EpromType = 0C"*"EpromAddress = 7FFFF"*) pass "unknown type: the type stays 0C, the address after it is saved" ;;
*) fail "unknown type: the saved settings" "$saved" ;;
esac

# --- save, replay, save again --------------------------------------------------
cp norba.cmd first.cmd
run_velm "" </dev/null
# the replay goes on to the menus, which a pipe cannot show: an orderly end
expect_status "replay"
if cmp -s first.cmd norba.cmd; then pass "replay: save, replay, save is byte-identical"; else
    fail "replay: the second save differs"; diff <(tr -d '\r' <first.cmd) <(tr -d '\r' <norba.cmd)
fi
if grep -q 'EpromAddress = 7FFFF' out.log && ! grep -q 'Unknown' out.log; then
    pass "replay: every saved line was replayed"
else
    fail "replay: the log" "$(cat out.log)"
fi
finish
