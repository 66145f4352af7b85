#!/usr/bin/env bash
# Rebuilds the sample firmware of the demo job from blink.c with SDCC (apt
# package sdcc): blink.ihx exactly as SDCC writes it (records in the order
# the linker placed them), which the demo programs, and blink.hex, the same
# bytes packed by packihx. Both are committed, so the demo runs on a machine
# without SDCC; run this after changing the source.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$here/blink.c" "$scratch/"
cd "$scratch"
sdcc -mmcs51 --code-size 2048 blink.c
cp blink.ihx "$here/blink.ihx"
packihx blink.ihx >"$here/blink.hex"
echo "wrote $here/blink.ihx and $here/blink.hex"
