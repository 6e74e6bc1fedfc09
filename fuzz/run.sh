#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer harnesses with clang (ASan + UBSan) and runs each for a
# fixed time, starting from the checked-in seed corpus.
#
#   fuzz/run.sh [seconds-per-harness] [build-directory]
#
# Defaults: 20 seconds, build-fuzz. Findings (crashes, leaks, failed checks)
# are written to <build-directory>/fuzz-findings/ and make the script fail.
# FUZZ_TARGETS="bkt_receive_fuzz ..." runs a subset.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${2:-build-fuzz}
targets=${FUZZ_TARGETS:-bkt_receive_fuzz bkt_send_fuzz dlr_answer_fuzz tln_capture_fuzz plk_tty_fuzz plk_telnet_fuzz zmt_receive_fuzz zmt_send_fuzz}

if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: clang++ is needed (Debian: clang libclang-rt-dev)" >&2
    exit 1
fi
# The fuzz preset (CMakePresets.json) picks clang and the options.
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc 2>/dev/null || echo 2)"

findings="$PWD/$build/fuzz-findings"
mkdir -p "$findings"
# A small quarantine and no malloc filling keep the harnesses fast; the leak
# checker stays on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16:malloc_fill_byte=0:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The harnesses' private directories go here, so that those of a run that
# stopped on a finding are removed too.
sandboxes=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/serialxfer-fuzz-run-XXXXXX")
trap 'rm -rf "$sandboxes"' EXIT
export FUZZ_SANDBOX_BASE="$sandboxes"

status=0
for target in $targets; do
    # The fuzzer adds what it finds to its corpus: work on a copy.
    corpus=$(mktemp -d)
    cp fuzz/corpus/"$target"/* "$corpus"/
    echo "== $target for ${seconds} s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 \
            -artifact_prefix="$findings/$target-" "$corpus" >"$findings/$target.log" 2>&1; then
        echo "$target: FINDING (see $findings/$target.log)"
        grep -E 'reliability check failed|ERROR:|SUMMARY' "$findings/$target.log" | head -5 || true
        status=1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$findings/$target.log" || true
    rm -rf "$corpus"
done
exit $status
