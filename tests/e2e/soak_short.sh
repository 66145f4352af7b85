#!/usr/bin/env bash
# A short soak: eight jobs of program, read back, write .ms3 and compare,
# the real velm against promsim on a pty with random line faults, from a
# fixed seed. Any hang, crash or wrong data behind a reported success fails.
set -uo pipefail
source_dir=${VELM_SOURCE_DIR:-.}
export VELM_BUILD_DIR=${VELM_BUILD_DIR:-build}
export SOAK_PARALLEL=${SOAK_PARALLEL:-4}
exec bash "$source_dir/scripts/soak.sh" 8 4242
