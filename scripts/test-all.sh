#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the test dependencies, builds everything and runs every test (the
# options are set explicitly by the presets in CMakePresets.json, since the
# build directory may hold a cache from the build-and-demo command, which
# leaves the tests out): the
# normal build, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short smoke pass of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh

echo "== normal build"
cmake --preset normal
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizer build (ASan + UBSan, leak checker on)"
cmake --preset sanitizer
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x scripts/bench-smoke.sh ]; then
    echo "== benchmark smoke pass"
    scripts/bench-smoke.sh build
fi
echo "== all tests passed"
