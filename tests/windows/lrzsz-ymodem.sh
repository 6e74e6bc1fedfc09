#!/bin/bash
# SPDX-License-Identifier: MIT
# A YMODEM batch between our Windows build under wine and lrzsz:
#   lrzsz-ymodem.sh <wine prefix> sb <ymodem_peer.exe>   lrzsz sends, we receive
#   lrzsz-ymodem.sh <wine prefix> rb <ymodem_peer.exe>   we send, lrzsz receives
# With serialxfer.exe in place of ymodem_peer.exe the tool is our end (on
# COM3, and as \\.\COM10 for rb), the batch also holds a name that is not
# ASCII, and two more cases run:
#   sb-interrupt   Ctrl-C mid-transfer: sb is told (CAN), a .part is kept
#   sb-refused     sb sends names Windows cannot store: refused, nothing kept
# socat makes a pseudo-terminal under the name wine-run.sh gave the port and
# runs the lrzsz program behind it on a socket: rb flushes its terminal when
# it ends, which on a pseudo-terminal can drop its last ACK. The script holds the
# terminal open until both ends are done, stops socat and lrzsz by process id,
# and compares every file byte for byte. Without socat or the lrzsz program
# the test is skipped (exit 77), or fails under CI=true.
# lrzsz now and then dies of heap corruption in mid-transfer (free(): double
# free, SIGABRT), more often on a busy machine; a run in which it crashed
# says nothing about our end and is run again, three runs at most.
kPeerCrashed=75
if [ -z "${LRZSZ_YMODEM_RUN:-}" ]; then
    for run in 1 2 3; do
        LRZSZ_YMODEM_RUN=$run "$0" "$@"
        status=$?
        [ "$status" != "$kPeerCrashed" ] && exit "$status"
        echo "note: $2 crashed in run $run" >&2
    done
    echo "FAILED: $2 crashed in each of 3 runs" >&2
    exit 1
fi

prefix=$1
direction=$2
program=$3
here=$(cd "$(dirname "$0")" && pwd)
limit=90     # seconds for our end, wine's start included
peerWait=15  # seconds lrzsz may take to end after ours has
started=$(date +%s)

isTool=0
[ "$(basename "$program")" = serialxfer.exe ] && isTool=1
case "$direction:$isTool" in
sb:? | rb:? | sb-interrupt:1 | sb-refused:1) ;;
*)
    echo "usage: lrzsz-ymodem.sh <wine prefix> sb|rb <ymodem_peer.exe>" >&2
    echo "       lrzsz-ymodem.sh <wine prefix> sb|rb|sb-interrupt|sb-refused <serialxfer.exe>" >&2
    exit 2
    ;;
esac
for tool in socat "${direction%%-*}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed" >&2
        [ "$CI" = true ] && exit 1
        exit 77
    fi
done

# Make the prefix (and its port table) before the terminal exists. Wine's
# first start in a busy run once failed at once here, with nothing said:
# try once more, and say so if it fails again.
if ! "$here/wine-run.sh" "$prefix" cmd /c exit; then
    echo "note: wine did not start in $prefix; trying once more" >&2
    sleep 1
    "$here/wine-run.sh" "$prefix" cmd /c exit || { echo "FAILED: wine did not start in $prefix" >&2; exit 1; }
fi

work=$(mktemp -d) || exit 1
socat_pid=
peer_socat_pid=
ours_pid=
stop() {
    exec 3<&- 2>/dev/null
    local peer
    peer=$(cat "$work/peer.pid" 2>/dev/null)
    [ -n "$peer" ] && kill "$peer" 2>/dev/null
    for pid in $ours_pid $peer_socat_pid $socat_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT

# Files for the batch: more than one 1024-byte block and a short last one,
# an empty one, exactly one block, a single character.
mkdir "$work/source" "$work/target" || exit 1
names=(big.bin empty.bin block.bin one.txt)
head -c 200003 /dev/urandom >"$work/source/big.bin"
: >"$work/source/empty.bin"
head -c 1024 /dev/urandom >"$work/source/block.bin"
printf x >"$work/source/one.txt"
if [ "$isTool" = 1 ]; then
    names+=("grüße.txt")
    head -c 3000 /dev/urandom >"$work/source/grüße.txt"
fi
case "$direction" in
sb-interrupt)
    # Long enough that Ctrl-C lands mid-file however fast the pty is.
    names=(long.bin)
    head -c 20000000 /dev/urandom >"$work/source/long.bin"
    ;;
sb-refused)
    names=(aux.txt "trailing.")
    for name in "${names[@]}"; do printf data >"$work/source/$name"; done
    ;;
esac

winPath() { printf 'Z:%s' "${1//\//\\}"; }
port=COM1 device=COM1
if [ "$isTool" = 1 ]; then
    port=COM3 device=COM3
    [ "$direction" = rb ] && port=COM10 device='\\.\COM10'
fi
if [ "$direction" != rb ]; then
    peerDir=$work/source
    peerCommand="sb -q -k ${names[*]}"
    ours=(receive "$device" "$(winPath "$work/target")")
    [ "$isTool" = 1 ] && ours=(receive --device "$device" --dir "$(winPath "$work/target")" --quiet)
else
    peerDir=$work/target
    peerCommand="rb -q"
    list=$(
        IFS=,
        echo "${names[*]}"
    )
    ours=(send "$device" "$(winPath "$work/source")" "$list")
    if [ "$isTool" = 1 ]; then
        ours=(send --device "$device" --quiet)
        for name in "${names[@]}"; do ours+=("$(winPath "$work/source/$name")"); done
    fi
fi

# socat joins the terminal to a socket for lrzsz; lrzsz starts once our end
# has its transfer running (it then makes the file SERIALXFER_READY_FILE
# names), so that rb's first request is not sent before anyone listens.
link=$prefix-ports/$port
rm -f "$link"
socat -d -d -t 10 PTY,link="$link",rawer UNIX-LISTEN:"$work/peer.sock" 2>"$work/socat.log" &
socat_pid=$!
for _ in $(seq 100); do
    [ -e "$link" ] && [ -e "$work/peer.sock" ] && break
    sleep 0.05
done
if ! [ -e "$link" ] || ! exec 3<>"$link"; then
    echo "socat made no pseudo-terminal" >&2
    cat "$work/socat.log" >&2
    exit 1
fi

SERIALXFER_READY_FILE=$(winPath "$work/ready") \
    timeout -k 5 "$limit" "$here/wine-run.sh" "$prefix" "$program" "${ours[@]}" &
ours_pid=$!
# The tool says nothing of its start; lrzsz's own waits and repeats cover
# the moment in which the tool opens its port.
[ "$isTool" = 1 ] && touch "$work/ready"
while [ ! -e "$work/ready" ] && kill -0 "$ours_pid" 2>/dev/null; do
    sleep 0.05
done
# The shell gets the socket as its standard input and output; lrzsz runs in
# the background (its pid is wanted) and so gets it through fd 4.
if [ -e "$work/ready" ]; then
    socat -t 10 UNIX-CONNECT:"$work/peer.sock" \
        SYSTEM:"exec 4<&0; cd '$peerDir' || exit 1; $peerCommand <&4 4<&- 2>'$work/peer.log' & echo \$! >'$work/peer.pid'; wait \$!; echo \$? >'$work/peer.status'" \
        2>>"$work/socat.log" &
    peer_socat_pid=$!
fi
if [ "$direction" = sb-interrupt ]; then
    # Ctrl-C once the file is well under way: wine turns SIGINT into the
    # console's Ctrl-C event.
    . "$here/wine-process.sh"
    ourProcess=
    for _ in $(seq 300); do
        [ -n "$ourProcess" ] || ourProcess=$(wineProcess serialxfer.exe "$(winPath "$work/target")")
        [ -n "$ourProcess" ] && [ "$(find "$work/target" -name long.bin -size +100k)" ] && break
        sleep 0.05
    done
    [ -n "$ourProcess" ] && kill -INT "$ourProcess"
fi
wait "$ours_pid"
ourStatus=$?

for _ in $(seq $((peerWait * 20))); do
    [ -e "$work/peer.status" ] && break
    sleep 0.05
done
peerStatus=$(cat "$work/peer.status" 2>/dev/null)

case "$peerStatus" in
132 | 134 | 135 | 136 | 139)  # SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV
    cat "$work/peer.log" >&2
    exit $kPeerCrashed
    ;;
esac

failed=0
if [ "$direction" = sb-interrupt ] || [ "$direction" = sb-refused ]; then
    expected=130 left=long.bin.part
    [ "$direction" = sb-refused ] && expected=4 left=
    [ "$ourStatus" = "$expected" ] || { echo "FAILED: our end ended with $ourStatus, not $expected" >&2; failed=1; }
    # sb ends with a failure of its own once our CAN reaches it.
    if [ "$peerStatus" = 0 ] || [ -z "$peerStatus" ]; then
        echo "FAILED: sb ended with '${peerStatus:-no status within $peerWait s}', not told of the cancel" >&2
        failed=1
    fi
    kept=$(cd "$work/target" && ls -A)
    if [ "$kept" != "$left" ]; then
        echo "FAILED: the target holds '$kept', expected '$left'" >&2
        failed=1
    fi
    [ "$failed" = 0 ] && echo "$direction: our end $ourStatus, sb $peerStatus, kept '$left', in $(($(date +%s) - started)) s"
    exit $failed
fi
if [ "$ourStatus" != 0 ]; then
    echo "FAILED: our end ended with $ourStatus" >&2
    failed=1
fi
if [ "$peerStatus" != 0 ]; then
    echo "FAILED: $direction ended with '${peerStatus:-no status within $peerWait s}'" >&2
    cat "$work/peer.log" "$work/socat.log" >&2
    failed=1
fi
for name in "${names[@]}"; do
    if ! cmp "$work/source/$name" "$work/target/$name"; then
        echo "FAILED: $name did not arrive whole" >&2
        failed=1
    fi
done
extra=$(cd "$work/target" && ls -A | grep -vxF -f <(printf '%s\n' "${names[@]}"))
if [ -n "$extra" ]; then
    echo "FAILED: files that were not sent: $extra" >&2
    failed=1
fi
[ "$failed" = 0 ] && echo "$direction: ${#names[@]} files byte for byte in $(($(date +%s) - started)) s"
exit $failed
