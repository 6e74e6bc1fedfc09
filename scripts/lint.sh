#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy (.clang-tidy: bugprone-*, performance-*, cognitive
# complexity above 25) on the libraries' sources: platform/, serial_port/,
# transfer_common/, block_transfer/, text_transfer/, modem_dialogue/ and
# zmodem/, as the compile database of BUILD_DIR lists them, several files at
# once. Every finding is an error; the files with findings are printed with
# them at the end, and the script fails.
#
#   scripts/lint.sh [BUILD_DIR]     (default build; configured with the
#                                    normal preset when it has no database)
#   LINT_ONLY=REGEX scripts/lint.sh  only the library sources matching REGEX
#                                    (e.g. LINT_ONLY=zmodem/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${LINT_JOBS:-$(nproc 2>/dev/null || echo 2)}
clang_tidy=${CLANG_TIDY:-$(command -v clang-tidy-14 || command -v clang-tidy || true)}
if [ -z "$clang_tidy" ]; then
    echo "lint.sh: clang-tidy is needed (Debian: clang-tidy; scripts/install-deps.sh installs it)" >&2
    exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
    if [ "$build" = build ]; then
        cmake --preset normal >/dev/null
    else
        echo "lint.sh: $build/compile_commands.json is missing; configure $build first" >&2
        exit 2
    fi
fi

library_dirs='platform|serial_port|transfer_common|block_transfer|text_transfer|modem_dialogue|zmodem'
top=$PWD
mapfile -t files < <(sed -nE 's/^ *"file": "(.*)",?$/\1/p' "$build/compile_commands.json" |
    sed "s|^$top/||" | grep -E "^($library_dirs)/" | grep -E "${LINT_ONLY:-.}" | sort -u)
if [ "${#files[@]}" -eq 0 ]; then
    echo "lint.sh: no library sources in $build/compile_commands.json" >&2
    exit 2
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export clang_tidy build logs
# One log per file; a file's log is kept only when clang-tidy failed on it.
# shellcheck disable=SC2016 # the inner shell expands them
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
    log="$logs/$(echo "$1" | tr / %).log"
    if "$clang_tidy" -p "$build" --quiet "$1" >"$log" 2>&1; then rm -f "$log"; fi
' sh {}

failed=("$logs"/*.log)
if [ ! -e "${failed[0]}" ]; then
    echo "lint.sh: ${#files[@]} files, no findings"
    exit 0
fi
for log in "${failed[@]}"; do
    grep -v ' warnings\? generated\.$' "$log" || true
done
echo
echo "lint.sh: findings in ${#failed[@]} of ${#files[@]} files:"
for log in "${failed[@]}"; do
    name=$(basename "$log" .log | tr % /)
    echo "  $name: $(grep -cE '(error|warning): ' "$log") finding(s)"
done
echo "Fix them, or mark a deliberate case with // NOLINT(check): reason"
exit 1
