#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls per 1K packet of each of our ends, counted with strace -c: a
# YMODEM-1K transfer over a socat pty pair, lrzsz sb into `serialxfer
# receive` and `serialxfer send` into lrzsz rb. Prints, per end, the calls
# per packet in all and the commonest ones. Several CLI paths compare builds.
#
# Usage: bench/syscalls_per_packet.sh [--size-kib N] CLI...   (default 1024 KiB)
# Needs strace, socat and lrzsz. Every process it starts ends by its id.
set -euo pipefail

kib=1024
if [ "${1:-}" = "--size-kib" ]; then kib=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: syscalls_per_packet.sh [--size-kib N] CLI..." >&2; exit 2; }
for tool in strace socat sb rb; do
    command -v "$tool" >/dev/null || { echo "syscalls_per_packet: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/serialxfer_syscalls_XXXXXX)
socat_pid=
peer_pid=
cleanup() {
    for pid in $peer_pid $socat_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
head -c $((kib * 1024)) /dev/urandom >"$work/payload.bin"
packets=$kib

start_line() {
    rm -f "$work/a" "$work/b"
    socat pty,raw,echo=0,link="$work/a" pty,raw,echo=0,link="$work/b" &
    socat_pid=$!
    for _ in $(seq 100); do [ -e "$work/a" ] && [ -e "$work/b" ] && return; sleep 0.05; done
    echo "syscalls_per_packet: socat made no pty pair" >&2
    exit 1
}
stop_line() {
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
    socat_pid=
}
# The total and the five commonest calls of an strace -c summary, per packet.
summarise() {
    local total common
    total=$(awk '$NF == "total" { print $4 }' "$2")
    common=$(awk '$1 ~ /^[0-9.]+$/ && $NF != "total" && NF >= 5 { print $4, $NF }' "$2" |
        sort -rn | head -5 | awk -v p="$packets" '{ printf " %s %.1f", $2, $1 / p }')
    awk -v t="$total" -v p="$packets" -v who="$1" -v c="$common" \
        'BEGIN { printf "  %-44s %7.1f calls/packet:%s\n", who, t / p, c }'
}

echo "System calls per 1K packet, $kib KiB YMODEM-1K over a socat pty pair (strace -c):"
for cli in "$@"; do
    # The programs run in the work directory: a relative path would not be found there.
    cli=$(realpath "$cli")
    # lrzsz sb into our receiver.
    start_line
    mkdir -p "$work/in"
    (cd "$work" && exec sb -q -k payload.bin <"$work/b" >"$work/b") &
    peer_pid=$!
    timeout 120 strace -f -c -o "$work/rx.txt" "$cli" receive --device "$work/a" \
        --dir "$work/in" --overwrite -q || echo "  (receive ended with status $?)"
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=
    stop_line
    cmp -s "$work/payload.bin" "$work/in/payload.bin" || echo "  ** the received file differs"
    summarise "$cli receive (from sb)" "$work/rx.txt"

    # Our sender into lrzsz rb.
    start_line
    mkdir -p "$work/out"
    rm -f "$work/out/payload.bin"
    (cd "$work/out" && exec rb -q <"$work/b" >"$work/b") &
    peer_pid=$!
    (cd "$work" && timeout 120 strace -f -c -o "$work/tx.txt" "$cli" send --device "$work/a" \
        -q payload.bin) || echo "  (send ended with status $?)"
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=
    stop_line
    cmp -s "$work/payload.bin" "$work/out/payload.bin" || echo "  ** rb's file differs"
    summarise "$cli send (into rb)" "$work/tx.txt"
done
