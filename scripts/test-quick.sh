#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the normal configuration (the normal preset, directory build) and
# runs the quick tier: the tests labelled unit, which run in one process on
# the scripted line, the virtual clock and cable, and pty pairs of their own.
# No peers are started and the serialxfer program is not run; for those and
# the sanitizer build, run scripts/test-all.sh.
#
#   scripts/test-quick.sh [extra ctest arguments, e.g. -R Xmodem]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset normal >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -L '^unit$' "$@"
