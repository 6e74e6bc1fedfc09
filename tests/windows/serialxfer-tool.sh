#!/bin/bash
# SPDX-License-Identifier: MIT
# serialxfer.exe under wine, as a user meets it:
#   serialxfer-tool.sh <wine prefix> <serialxfer.exe> usage|demo|loopback|device|interrupt|imports
# usage: help and bad arguments; demo: the batch demo; loopback: every
# protocol through the virtual null-modem, with a file name that is not
# ASCII; device: ports and paths that do not exist; interrupt: Ctrl-C
# (wine turns SIGINT into the console's Ctrl-C event) in mid-transfer;
# imports: the program needs no DLLs but the project's four and Windows' own.
# Every program run has a time limit; the one run in the background is
# stopped by its process id.
prefix=$1
tool=$2
case=$3
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

"$here/wine-run.sh" "$prefix" cmd /c exit || exit 1
work=$(mktemp -d) || exit 1
bg_pid=
trap '[ -n "$bg_pid" ] && kill "$bg_pid" 2>/dev/null; rm -rf "$work"' EXIT

winPath() { printf 'Z:%s' "${1//\//\\}"; }
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}
# run LIMIT ARGS...: runs the tool; its status in $status, its output in
# $work/stdout and $work/stderr.
run() {
    local limit=$1
    shift
    timeout -k 5 "$limit" "$here/wine-run.sh" "$prefix" "$tool" "$@" >"$work/stdout" 2>"$work/stderr"
    status=$?
}
expect() {  # expect STATUS TEXT WHAT: the last run's status and a text in its stderr
    [ "$status" = "$1" ] || fail "$3: status $status, expected $1: $(cat "$work/stderr")"
    grep -qF -- "$2" "$work/stderr" || fail "$3: no '$2' in: $(cat "$work/stderr")"
}

case "$case" in
usage)
    for command in send receive text-send text-capture dial demo; do
        run 20 "$command" --help
        [ "$status" = 0 ] && grep -q "Usage: serialxfer $command" "$work/stdout" ||
            fail "$command --help: status $status"
    done
    # Each case: the arguments, then a part of the error text (status 2).
    while IFS='|' read -r says args; do
        eval "set -- $args"
        run 20 "$@"
        expect 2 "$says" "'$args'"
        grep -qF -- "--help" "$work/stderr" || fail "'$args': no pointer to --help"
    done <<'CASES'
name a command|
unknown command|frobnicate
--device|send a.bin
at least one file|send --loopback
unknown option '--bogus'|send --loopback --bogus a.bin
unknown protocol|send --loopback --protocol kermit a.bin
not both|send --device COM1 --loopback a.bin
one FILE|receive --device COM1 -p xmodem
name one FILE|text-send --device COM1
give the dialogue|dial --device COM1
no arguments|demo extra
CASES
    run 20 send --loopback --baud 0 "$(winPath "$work/missing.bin")"
    expect 4 "cannot read" "a file that does not exist"
    ;;
demo)
    run 120 demo --baud 0
    [ "$status" = 0 ] || fail "demo: status $status: $(cat "$work/stderr")"
    grep -q "All 4 files arrived intact" "$work/stdout" || fail "demo: $(cat "$work/stdout")"
    ;;
loopback)
    mkdir "$work/out" || exit 1
    names=(first.bin "grüße ñ.txt" third.dat)
    head -c 5000 /dev/urandom >"$work/${names[0]}"
    head -c 1029 /dev/urandom >"$work/${names[1]}"
    head -c 130 /dev/urandom >"$work/${names[2]}"
    for protocol in ymodem ymodem-g zmodem xmodem xmodem-crc xmodem-1k; do
        rm -f "$work/out/"*
        # Batches carry names and sizes; XMODEM carries one file and no name.
        batch=0
        [[ $protocol == ymodem* || $protocol == zmodem ]] && batch=1
        if [ $batch = 1 ]; then sent=("${names[@]}"); else sent=("${names[1]}"); fi
        paths=()
        for name in "${sent[@]}"; do paths+=("$(winPath "$work/$name")"); done
        if [ $batch = 1 ]; then
            run 60 send --loopback --baud 0 -p "$protocol" --dir "$(winPath "$work/out")" --quiet "${paths[@]}"
        else
            # XMODEM carries no name: the receiving end names the file.
            run 60 receive --loopback --baud 0 -p "$protocol" --source "${paths[0]}" --quiet \
                "$(winPath "$work/out/${sent[0]}")"
        fi
        [ "$status" = 0 ] || fail "$protocol: status $status: $(cat "$work/stderr")"
        for name in "${sent[@]}"; do
            original=$work/$name
            if [ $batch = 0 ]; then
                # XMODEM fills the last block with ^Z.
                size=$(stat -c %s "$original")
                original=$work/padded
                { cat "$work/$name"; head -c $(((128 - size % 128) % 128)) /dev/zero | tr '\0' '\032'; } >"$original"
            fi
            cmp -s "$original" "$work/out/$name" || fail "$protocol: '$name' did not arrive intact: $(ls "$work/out")"
        done
    done
    ;;
device)
    head -c 100 /dev/urandom >"$work/a.bin"
    for device in COM42 '\\.\COM77' "$(winPath "$work/no-such-port")" "$(winPath "$work/a.bin")"; do
        run 30 send --device "$device" --quiet "$(winPath "$work/a.bin")"
        expect 3 "cannot open $device" "--device $device"
    done
    ;;
interrupt)
    mkdir "$work/out" || exit 1
    head -c 60000 /dev/urandom >"$work/long.bin"
    # 9600 baud: about 60 s for the whole file, so Ctrl-C lands mid-file.
    wine "$tool" send --loopback --baud 9600 --dir "$(winPath "$work/out")" --quiet \
        "$(winPath "$work/long.bin")" </dev/null >"$work/stdout" 2>"$work/stderr" &
    bg_pid=$!
    for _ in $(seq 200); do
        ls "$work/out"/.serialxfer-*/long.bin >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 2
    kill -INT "$bg_pid"
    for _ in $(seq 100); do kill -0 "$bg_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$bg_pid" 2>/dev/null; then
        fail "still running 10 s after Ctrl-C"
        kill "$bg_pid"
    fi
    wait "$bg_pid"
    status=$?
    bg_pid=
    expect 130 "interrupted" "Ctrl-C"
    [ -e "$work/out/long.bin" ] && fail "Ctrl-C: the whole name exists"
    part=$work/out/long.bin.part
    size=$(stat -c %s "$part" 2>/dev/null || echo 0)
    [ "$size" -gt 0 ] && [ "$size" -lt 60000 ] || fail "Ctrl-C: long.bin.part holds $size bytes"
    cmp -s -n "$size" "$part" "$work/long.bin" || fail "Ctrl-C: long.bin.part differs from the file"
    [ -z "$(ls -A "$work/out" | grep -v '^long.bin.part$')" ] || fail "Ctrl-C: left behind: $(ls -A "$work/out")"
    ;;
imports)
    allowed='^(PLK64|BKT64|TLN64|DLR64|ZMT64|KERNEL32|msvcrt|SHELL32|WINMM)\.dll$'
    imports=$(x86_64-w64-mingw32-objdump -p "$tool" | sed -n 's/^\s*DLL Name: //p')
    [ -n "$imports" ] || fail "no imports read from $tool"
    others=$(grep -Eiv "$allowed" <<<"$imports")
    [ -z "$others" ] || fail "serialxfer.exe needs other DLLs: $others"
    ;;
*)
    echo "usage: serialxfer-tool.sh <wine prefix> <serialxfer.exe> usage|demo|loopback|device|interrupt|imports" >&2
    exit 2
    ;;
esac
[ "$failed" = 0 ] && echo "$case: passed"
exit $failed
