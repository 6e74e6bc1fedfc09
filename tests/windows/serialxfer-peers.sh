#!/bin/bash
# SPDX-License-Identifier: MIT
# serialxfer.exe under wine on COM4 against Linux peers of the text and
# dialogue commands, over a pseudo-terminal that wine shows as COM4:
#   serialxfer-peers.sh <wine prefix> <serialxfer.exe> text-send|text-capture|dial
# text-send into minicom's ascii-xfr -r; text-capture from ascii-xfr -s;
# dial with ppp's chat playing the modem. socat makes a pseudo-terminal pair,
# one end under the name wine gives COM4, the peer on the other end. The
# sender of the capture starts once the tool says it waits; the other peers
# wait for the tool themselves. Every process started here
# ends by its process id, with a time limit. Without socat or the peer the
# test is skipped (exit 77), or fails under CI=true.
prefix=$1
tool=$2
case=$3
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case "$case" in
text-send | text-capture) peer=ascii-xfr ;;
dial) peer=chat ;;
*)
    echo "usage: serialxfer-peers.sh <wine prefix> <serialxfer.exe> text-send|text-capture|dial" >&2
    exit 2
    ;;
esac
for program in socat "$peer"; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "$program is not installed" >&2
        [ "$CI" = true ] && exit 1
        exit 77
    fi
done

"$here/wine-run.sh" "$prefix" cmd /c exit || exit 1
work=$(mktemp -d) || exit 1
socat_pid= peer_pid= ours_pid=
stop() {
    exec 3<&- 2>/dev/null
    for pid in $ours_pid $peer_pid $socat_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT
winPath() { printf 'Z:%s' "${1//\//\\}"; }

for i in $(seq 0 99); do echo "line $i of the text, grüße"; done >"$work/story.txt"
case "$case" in
text-send)
    ours=(text-send --device COM4 --end-char ^Z --quiet "$(winPath "$work/story.txt")")
    peerCommand="ascii-xfr -r -e got.txt"
    ;;
text-capture)
    ours=(text-capture --device COM4 --first-wait 20 "$(winPath "$work/captured.txt")")
    peerCommand="ascii-xfr -s -e story.txt"
    ;;
dial)
    ours=(dial --device COM4 --timeout 10 'ATZ!' OK 'ATDT5551234!' 'CONNECT|BUSY|NO CARRIER')
    peerCommand="chat -t 15 ATZ OK ATDT5551234 BUSY"
    ;;
esac

link=$prefix-ports/COM4
rm -f "$link"
socat PTY,link="$link",rawer PTY,link="$work/peer-end",rawer 2>"$work/socat.log" &
socat_pid=$!
for _ in $(seq 100); do
    [ -e "$link" ] && [ -e "$work/peer-end" ] && break
    sleep 0.05
done
# Our own descriptor keeps the terminal until both ends are done.
if ! [ -e "$link" ] || ! exec 3<>"$link"; then
    echo "socat made no pseudo-terminal" >&2
    exit 1
fi

startPeer() {
    (cd "$work" && exec timeout 60 $peerCommand <peer-end >peer-end 2>peer.log) &
    peer_pid=$!
}
[ "$case" = text-capture ] || startPeer
timeout -k 5 60 wine "$tool" "${ours[@]}" </dev/null >"$work/out" 2>"$work/err" &
ours_pid=$!
if [ "$case" = text-capture ]; then
    # The capture keeps nothing from before it waits for the first character.
    for _ in $(seq 400); do
        grep -q "waiting for the first" "$work/err" && break
        kill -0 "$ours_pid" 2>/dev/null || break
        sleep 0.05
    done
    startPeer
fi

wait "$ours_pid"
status=$?
ours_pid=
for _ in $(seq 200); do kill -0 "$peer_pid" 2>/dev/null || break; sleep 0.05; done
wait "$peer_pid" 2>/dev/null
peer_pid=

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}
expectedStatus=0
[ "$case" = dial ] && expectedStatus=11  # the second answer of the last step
[ "$status" = "$expectedStatus" ] || fail "$case: status $status, expected $expectedStatus: $(cat "$work/err")"
case "$case" in
text-send)
    cmp -s "$work/story.txt" "$work/got.txt" || fail "ascii-xfr received other text"
    ;;
text-capture)
    # ascii-xfr sends each line end as CR LF and ends with ^Z, which is not stored.
    sed 's/$/\r/' "$work/story.txt" | cmp -s - "$work/captured.txt" ||
        fail "the captured text differs: $(head -c 200 "$work/captured.txt" | od -c | head -5)"
    ;;
dial)
    [ "$(tr -d '\r' <"$work/out")" = BUSY ] || fail "dial printed '$(cat "$work/out")'"
    ;;
esac
[ "$failed" = 0 ] && echo "$case: passed"
exit $failed
