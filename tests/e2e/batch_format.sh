#!/usr/bin/env bash
# Texts from files, the user and the programmer are printed as they are,
# never used as formats: promsim's identification text and the pause text
# with %s, %n and friends in them, and a command file whose own name holds
# them. A name in the command language ends at its first "%", which is
# consumed: what follows is read as the next command.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

cat >'job%s%n.cmd' <<'CMD'
comport = 1
identify
pause = "Inserire %s%n %d%x %% la Eprom"
filename = a%s%n.hex
ramon
CMD

start_promsim --id 'PROM %s%n %d%x %%'
run_velm "z" 'job%s%n.cmd'
stop_promsim
expect_status "formats"
same_log "formats: the log" format.log
if grep -qx 'PROM %s%n %d%x %%' out.log; then pass "formats: the identification text unchanged"; else
    fail "formats: the identification text"
fi
if grep -qx 'Inserire %s%n %d%x %% la Eprom' out.log; then pass "formats: the pause text unchanged"; else
    fail "formats: the pause text"
fi
# "a" is the name; "s" after the consumed "%" is the short form of stop,
# so no menus follow, and "n.hex" ends the file, which standard error says
# with the file's name and the word as they are.
if grep -qx 'FileName = A.ms3' out.log && ! grep -q RamOn out.log &&
    [ "$(cat err.log)" = 'velm: job%s%n.cmd: riga 4: comando sconosciuto "n.hex"' ]; then
    pass "formats: the name ends at %, the s after it is stop"
else
    fail "formats: the file name" "$(cat out.log err.log)"
fi
expect_config "formats" format.config
finish
