#!/usr/bin/env bash
# A norba.cmd that is a symbolic link is read for the replay, then replaced
# by a plain file with the settings: the file it pointed to is never
# written (it may be a start-up script of the shell, or anybody's file).
set -uo pipefail
source "$(dirname "$0")/batch_lib.bash"

mkdir home
printf 'epromaddress = 123\nstop\n# a shell script of the user\n' >home/.bashrc
cp home/.bashrc bashrc.before
mkdir folder
ln -s ../home/.bashrc folder/norba.cmd
(cd folder && timeout 60 "$velm" </dev/null >../out.log 2>../err.log)
status=$?
expect_status "linked norba.cmd"
same_text "linked norba.cmd: the target is unchanged" bashrc.before home/.bashrc
if grep -qx 'EpromAddress = 00123' out.log; then pass "linked norba.cmd: the link was read for the replay"; else
    fail "linked norba.cmd: the replay" "$(cat out.log)"
fi
if [ -f folder/norba.cmd ] && [ ! -L folder/norba.cmd ] && grep -q 'EpromAddress = 00123' folder/norba.cmd; then
    pass "linked norba.cmd: replaced by a plain file with the settings"
else
    fail "linked norba.cmd: what is there now" "$(ls -l folder)"
fi
if grep -q "^velm: .*norba.cmd: era un collegamento simbolico" err.log; then pass "linked norba.cmd: standard error says so"; else
    fail "linked norba.cmd: standard error" "$(cat err.log)"
fi
finish
