#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the transfer benchmarks and prints their figures:
#   1. line efficiency on the virtual null-modem at 115200 baud, per protocol,
#      against each protocol's own limit (bench/line_efficiency_bench)
#   2. YMODEM throughput and CPU over a pty pair against lrzsz sb/rb
#      (bench/pty_throughput_bench; needs lrzsz)
#   3. instructions per payload byte of the protocol code, counted by callgrind
#      (bench/instruction_count.sh; needs valgrind)
#   4. one driver loop serving 2 to 256 ports (bench/scale_bench), also with
#      the loop sleeping in WaitPorts
#   5. the same YMODEM pairings on socat pty pairs, each end's CPU per MiB
#      against lrzsz's program in the same role (pty_throughput_bench --line
#      socat), and what an idle `serialxfer receive` costs in 10 s
#      (bench/idle_receive_bench)
# The figures depend on the machine (2 and 4 on its load; 1 and 3 do not).
# Nothing here fails on a slow machine; a non-zero exit means a transfer
# failed or a file arrived wrong.
#
# Usage: scripts/bench-all.sh [BUILD_DIR]   (default: build-bench, configured
#        as RelWithDebInfo when it does not exist yet)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSERIALXFER_TESTS=OFF -DSERIALXFER_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$jobs" --target line_efficiency_bench pty_throughput_bench \
    transfer_cost_bench scale_bench idle_receive_bench >/dev/null || { echo "bench-all: build failed" >&2; exit 1; }

status=0
run() {
    echo
    echo "================================================================================"
    echo "== $*"
    echo "================================================================================"
    "$@" || { echo "** $1 reported a failed transfer or a wrong file"; status=1; }
}

run "$build/bench/line_efficiency_bench"
run "$build/bench/pty_throughput_bench"
run bench/instruction_count.sh "$build"
run "$build/bench/scale_bench"
run "$build/bench/pty_throughput_bench" --line socat --runs 5
run "$build/bench/idle_receive_bench"
exit $status
