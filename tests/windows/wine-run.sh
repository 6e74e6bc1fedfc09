#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine for CTest and gtest_discover_tests:
#   wine-run.sh <wine prefix> <program.exe> [arguments...]
# Wine stays quiet, uses a prefix of the build's own (made on first use, once,
# even when several tests start together), and CR LF line ends become LF so
# the output reads as on Linux. The program's exit status is passed on.
#
# A new prefix gets COM1 to COM8 and COM10 in wine's port table (the registry key
# HKLM\Software\Wine\Ports), each naming <prefix>-ports/COMn. Nothing need be
# there; a test that wants a serial line makes a pseudo-terminal under that
# name (socat PTY,link=...) before it starts its program.
#
# The program writes into temporary files, not into the caller's pipes: the
# first program of a wine session also starts wine's background services,
# which would otherwise inherit those pipes and hold CTest until they end.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -e "$prefix/.serialxfer-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -e "$prefix/.serialxfer-ready" ]; then
            if wine wineboot --init </dev/null >/dev/null 2>&1 && mkdir -p "$prefix-ports"; then
                ok=1
                for n in 1 2 3 4 5 6 7 8 10; do
                    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ \
                        /d "$prefix-ports/COM$n" /f </dev/null >/dev/null 2>&1 || ok=0
                done
                # Wine reads its port table when a session starts: end this one.
                wineserver -k
                wineserver -w
                [ "$ok" = 1 ] && touch "$prefix/.serialxfer-ready"
            fi
        fi
    ) 9>"$prefix.lock"
fi

out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
# Every program the tests run says something when it fails. A failure with
# no output at all was seen now and then on a busy machine (status 1, and
# once the first wine start of a test): wine did not run the program, so it
# is run once more, and that is said.
if [ "$status" != 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "note: wine ended $1 with status $status and no output; running it once more" >&2
    wine "$@" </dev/null >"$out" 2>"$err"
    status=$?
fi
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit $status
