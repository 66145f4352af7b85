#!/usr/bin/env bash
# Text in quotes never runs as commands: a pause text longer than 256
# characters keeps its first 255, and the rest of it up to the closing
# quote is still text. Before, "ramclear", "filewrite" and "stop" inside
# the quotes ran.
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

long=$(printf 'x%.0s' $(seq 1 256))
{
    printf 'filename = inside.bin\nblocklength = 10\n'
    printf 'pause = "%s ramclear filewrite stop "\n' "$long"
    printf 'filename = after.hex\n'
} >job.cmd
# No terminal: the pause gets the Esc of the end of input; the batch then
# goes on to the menus, which a pipe cannot show.
run_velm "" job.cmd
expect_status "long pause text"
if [ -e INSIDE.BIN ]; then fail "long pause text: filewrite ran from inside the quotes"; else
    pass "long pause text: nothing inside the quotes ran (no INSIDE.BIN)"
fi
if grep -qx 'FileWrite' out.log || grep -qx 'RamClear' out.log; then
    fail "long pause text: commands from the quotes in the log" "$(grep -x 'FileWrite\|RamClear' out.log)"
else
    pass "long pause text: the log shows no command from the quotes"
fi
shown=$(grep -c "^$(printf 'x%.0s' $(seq 1 255))\$" out.log)
if [ "$shown" -eq 1 ]; then pass "long pause text: its first 255 characters are shown"; else
    fail "long pause text: the text shown" "$(grep '^xxx' out.log | head -c 400)"
fi
if grep -qx 'FileName = AFTER.HEX' out.log; then pass "long pause text: the command after the closing quote ran"; else
    fail "long pause text: the command after it" "$(tail -5 out.log)"
fi
finish
