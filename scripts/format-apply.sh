#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats the C and C++ sources in place with .clang-format (clang-format 14)
# and lists the files it changed.
#
#   scripts/format-apply.sh
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$clang_format" ]; then
    echo "format-apply.sh: clang-format is needed (Debian: clang-format-14)" >&2
    exit 2
fi

while IFS= read -r file; do
    if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
        "$clang_format" --style=file -i "$file"
        echo "formatted $file"
    fi
done < <(scripts/format-files.sh)
