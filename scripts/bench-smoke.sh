#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A short pass of every transfer benchmark with small sizes, for CI: it
# checks that each runs to the end and that every file arrives byte for byte.
# It never judges speed; it fails only when a benchmark crashes, a transfer
# fails or a file arrives wrong.
#
# Usage: scripts/bench-smoke.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: bench-smoke.sh BUILD_DIR}
jobs=$(nproc 2>/dev/null || echo 2)
limit=300  # seconds; the whole pass normally takes well under a minute

cmake --build "$build" -j"$jobs" --target line_efficiency_bench pty_throughput_bench \
    transfer_cost_bench scale_bench >/dev/null || { echo "bench-smoke: build failed" >&2; exit 1; }

failed=0
run() {
    echo "-- $*"
    timeout --kill-after=10 "$limit" "$@" >"$log" 2>&1
    local rc=$?
    if [ $rc -ne 0 ]; then
        cat "$log"
        if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
            echo "** did not end within $limit s (a hang, not slowness: normally a few seconds)"
        else
            echo "** failed (exit status $rc)"
        fi
        failed=1
    else
        tail -n 8 "$log" | sed "s/^/   /"
    fi
}
log=$(mktemp /tmp/bench_smoke_XXXXXX)
trap 'rm -f "$log"' EXIT

started=$(date +%s)
run "$build/bench/line_efficiency_bench" --size-kib 16
run "$build/bench/transfer_cost_bench" --size-kib 256
run bench/instruction_count.sh "$build" 64
run "$build/bench/scale_bench" --size-kib 16 --max-ports 16
run "$build/bench/pty_throughput_bench" --size-kib 32 --runs 1 --timeout 30 --latencies-us 0
echo "bench-smoke: $(( $(date +%s) - started )) s"
if [ $failed -ne 0 ]; then
    echo "bench-smoke: FAILED"
    exit 1
fi
echo "bench-smoke: every benchmark ran and every file arrived byte for byte"
