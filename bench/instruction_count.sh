#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per payload byte of the protocol code, both ends together, for
# an in-process YMODEM-1K transfer over the unlimited virtual cable, counted by
# callgrind so that the figure is the same on every run. Prints the count per
# byte, the shares of the CRC and of copying, and the top functions.
#
# Usage: bench/instruction_count.sh BUILD_DIR [SIZE_KIB]   (default 4096 KiB)
# Fails only when the transfer fails or the file arrives wrong.
set -euo pipefail

build=${1:?usage: instruction_count.sh BUILD_DIR [SIZE_KIB]}
root=$(cd "$(dirname "$0")/.." && pwd)
kib=${2:-4096}
program="$build/bench/transfer_cost_bench"
[ -x "$program" ] || { echo "instruction count: $program is not built" >&2; exit 1; }

if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    echo "instruction count: valgrind is not installed; running the transfer without counting"
    "$program" --size-kib "$kib"
    exit
fi

work=$(mktemp -d /tmp/serialxfer_callgrind_XXXXXX)
trap 'rm -rf "$work"' EXIT

# Only the drive loop is counted: setting up and checking the files is not.
valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    --toggle-collect='bench::VirtualTransfers::run*' \
    "$program" --size-kib "$kib" >"$work/program.txt" 2>"$work/valgrind.txt" || {
    cat "$work/program.txt" "$work/valgrind.txt"
    exit 1
}
cat "$work/program.txt"

callgrind_annotate --auto=no --threshold=100 "$work/out" >"$work/self.txt"
callgrind_annotate --auto=no --threshold=100 --inclusive=yes "$work/out" >"$work/inclusive.txt"

bytes=$((kib * 1024))
# The first count on the matching lines, commas removed; 0 when none matches.
count_of() { awk -v re="$2" '$0 ~ re {gsub(",", "", $1); print $1 + 0; found = 1; exit}
                END {if (!found) print 0}' "$1"; }
sum_of() { awk -v re="$2" '$0 ~ re {gsub(",", "", $1); s += $1} END {print s + 0}' "$1"; }

total=$(count_of "$work/self.txt" 'PROGRAM TOTALS')
driver=$(count_of "$work/inclusive.txt" ':bkDriver( |\[|$)')
crc=$(sum_of "$work/self.txt" 'bkt::blockCrc|bkt::crcUpdate|bkt::checksum')
copying=$(sum_of "$work/self.txt" 'mem(cpy|move)|_M_range_insert|ByteQueue')
per() { awk -v n="$1" -v b="$bytes" 'BEGIN {printf "%.2f", n / b}'; }
share() { awk -v n="$1" -v t="$total" 'BEGIN {printf "%.1f", (t > 0) ? (100 * n / t) : 0}'; }

echo
echo "Instructions (callgrind Ir), $kib KiB YMODEM-1K, sender and receiver together:"
printf '  drive loop, all counted  %14s  %6s per payload byte\n' "$total" "$(per "$total")"
printf '  inside bkDriver          %14s  %6s per payload byte\n' "$driver" "$(per "$driver")"
printf '  block check (CRC-16)     %14s  %6s per payload byte  (%s%% of all)\n' \
    "$crc" "$(per "$crc")" "$(share "$crc")"
printf '  copying (memcpy, queues) %14s  %6s per payload byte  (%s%% of all)\n' \
    "$copying" "$(per "$copying")" "$(share "$copying")"
echo "  target: under 40 per payload byte for both ends together"
echo
echo "Top functions by their own instructions:"
awk '/^-+$/ {dashes++; next} dashes >= 4 && NF > 0 && !/file:function|PROGRAM TOTALS/ {
        if (++shown <= 12) print}' "$work/self.txt" |
    sed -E 's#'"$root"'/##; s# \[[^]]*\]$##; s#^#  #'
