#!/bin/bash
# SPDX-License-Identifier: MIT
# The libraries on 64-bit Windows: cross-builds the DLLs, serialxfer.exe and
# the tests with mingw-w64 and runs the tests under wine.
#
#   .ci/windows.sh [build directory]     (default: build-win in the repository)
#
# Installs what it needs when it is missing (Debian packages): the mingw-w64
# compilers, wine, GoogleTest's sources, socat, cmake, and the peers of the
# tool's tests: lrzsz, minicom's ascii-xfr, ppp's chat.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-win}
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)

need_install=0
for tool in x86_64-w64-mingw32-g++-posix wine wineserver socat cmake make sb rb ascii-xfr; do
    command -v "$tool" >/dev/null 2>&1 || need_install=1
done
[ -e /usr/lib/wine/wine64 ] || need_install=1
[ -e /usr/sbin/chat ] || need_install=1
[ -e /usr/src/googletest/CMakeLists.txt ] || need_install=1
if [ "$need_install" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # Without recommends: no 32-bit wine, fonts or desktop pieces; the tests are
    # 64-bit console programs.
    apt-get install -y --no-install-recommends g++-mingw-w64-x86-64 wine wine64 googletest socat cmake make \
        lrzsz minicom ppp
fi

echo "== configure ($build)"
# The windows preset (CMakePresets.json): the mingw-w64 toolchain file.
cmake --preset windows -S "$repo" -B "$build"

echo "== build"
cmake --build "$build" -j "$jobs"

# One wine session for the whole run: make the prefix (and its COM port
# table) first, keep its server up so that each test does not start wine's
# services anew, and stop it at the end so nothing waits for it.
prefix=$build/wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all
"$repo/tests/windows/wine-run.sh" "$prefix" cmd /c exit
wineserver -w  # the session of that start ends a few seconds after it
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Start wine's services outside the tests, with no pipe of CTest's to hold.
"$repo/tests/windows/wine-run.sh" "$prefix" cmd /c exit

echo "== DLLs and the tool"
for dll in serial_port/PLK64.dll block_transfer/BKT64.dll text_transfer/TLN64.dll modem_dialogue/DLR64.dll zmodem/ZMT64.dll cli/serialxfer.exe; do
    x86_64-w64-mingw32-strip -o "$build/stripped.dll" "$build/$dll"
    printf '%-28s %8d bytes, %7d stripped\n' "$dll" "$(stat -c %s "$build/$dll")" "$(stat -c %s "$build/stripped.dll")"
done
rm -f "$build/stripped.dll"

echo "== tests under wine"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 || status=$?

echo "== windows.sh took $(( $(date +%s) - started )) s"
exit $status
