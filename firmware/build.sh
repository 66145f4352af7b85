#!/usr/bin/env bash
# Rebuilds blink.hex, the sample firmware of the demo job, from blink.c with
# SDCC (apt package sdcc). The HEX file is committed, so the demo runs on a
# machine without SDCC; run this after changing the source.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$here/blink.c" "$scratch/"
cd "$scratch"
sdcc -mmcs51 --code-size 2048 blink.c
packihx blink.ihx >"$here/blink.hex"
echo "wrote $here/blink.hex"
