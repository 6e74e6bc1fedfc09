#!/bin/bash
# SPDX-License-Identifier: MIT
# Joins two of wine's COM ports with a pseudo-terminal pair and runs a test
# program that uses them:
#   com-pair.sh <wine prefix> <COMa> <COMb> <program.exe> [arguments...]
# socat makes the pair under the names wine-run.sh gave those ports; the
# program finds the port names in SERIALXFER_COM_A and SERIALXFER_COM_B.
# socat is stopped by its process id when the program ends. Without socat the
# test is skipped (exit 77), or fails under CI=true.
prefix=$1
comA=$2
comB=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v socat >/dev/null 2>&1; then
    echo "socat is not installed" >&2
    [ "$CI" = true ] && exit 1
    exit 77
fi

# Make the prefix (and its port table) before the pair exists.
"$here/wine-run.sh" "$prefix" cmd /c exit || exit 1

ports="$prefix-ports"
rm -f "$ports/$comA" "$ports/$comB"
socat PTY,link="$ports/$comA",raw,echo=0 PTY,link="$ports/$comB",raw,echo=0 &
socat_pid=$!
trap 'kill "$socat_pid" 2>/dev/null; wait "$socat_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
    [ -e "$ports/$comA" ] && [ -e "$ports/$comB" ] && break
    sleep 0.05
done
if ! [ -e "$ports/$comA" ] || ! [ -e "$ports/$comB" ]; then
    echo "socat made no pseudo-terminal pair" >&2
    exit 1
fi

SERIALXFER_COM_A=$comA SERIALXFER_COM_B=$comB "$here/wine-run.sh" "$prefix" "$@"
