#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the C and C++ sources against .clang-format (clang-format 14, as
# Debian 12 ships it). Lists every file that differs and fails if any does;
# scripts/format-apply.sh rewrites them.
#
#   scripts/format-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$clang_format" ]; then
    echo "format-check.sh: clang-format is needed (Debian: clang-format-14)" >&2
    exit 2
fi

differing=()
while IFS= read -r file; do
    if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
        differing+=("$file")
    fi
done < <(scripts/format-files.sh)

if [ "${#differing[@]}" -ne 0 ]; then
    echo "format-check.sh: ${#differing[@]} file(s) differ from .clang-format:"
    printf '  %s\n' "${differing[@]}"
    echo "Run scripts/format-apply.sh to format them."
    exit 1
fi
echo "format-check.sh: every file is formatted"
