#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists the project's C and C++ sources that .clang-format governs, one per
# line, relative to the repository: every tracked *.c, *.cpp and *.h file.
# Sourced by format-check.sh and format-apply.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -- '*.c' '*.cpp' '*.h'
