#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the demo and the tests need and
# this machine lacks. Sourced or run by scripts/demo.sh and scripts/test.sh.
# Usage: scripts/deps.sh [test]   ("test" adds what only the tests need)
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for pkg in g++ cmake make libncurses-dev; do have_pkg "$pkg" || need+=("$pkg"); done
if [ "${1:-}" = test ]; then
  for pkg in libgtest-dev libgmock-dev tmux srecord sdcc binutils clang libclang-rt-14-dev man-db \
    debhelper devscripts lintian fakeroot; do have_pkg "$pkg" || need+=("$pkg"); done
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi
