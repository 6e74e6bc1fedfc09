#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/abi-check.sh against edited copies of debian/serialxfer.symbols and
# the libraries of BUILD_DIR: each row is a change to the file, standing for
# the opposite change to the libraries, and whether the check must pass.
#
#   abi_check_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v dpkg-gensymbols >/dev/null || { echo "dpkg-gensymbols missing (dpkg-dev)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | sed program applied to the symbols file | expected exit status
cases=(
    "as listed||0"
    "a released export is gone|/^ tlAbort@Base /a\\ tlGone@Base 1.0.0|1"
    "a new export is not listed|/^ tlAbort@Base /d|1"
    "an export of the release under way is gone|/^ zmAbort@Base /a\\ zmGone@Base 9.9.9~|0"
    "the SOVERSION moved with the export gone|s/^libtln64\\.so\\.1 /libtln64.so.0 /;/^ tlAbort@Base /a\\ tlGone@Base 1.0.0|0"
)
failures=0
for row in "${cases[@]}"; do
    IFS='|' read -r name program expected <<<"$row"
    sed -e "$program" "$top/debian/serialxfer.symbols" >"$scratch/symbols"
    status=0
    SERIALXFER_SYMBOLS="$scratch/symbols" "$top/scripts/abi-check.sh" "$build" >"$scratch/log" 2>&1 || status=$?
    if [ "$status" -eq "$expected" ]; then
        echo "ok: $name (exit $status)"
    else
        echo "FAILED: $name: exit $status, expected $expected"
        cat "$scratch/log"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
