#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the exports of the five shared libraries in BUILD_DIR with
# debian/serialxfer.symbols, as the package build does (dpkg-gensymbols at
# check level 2): an export that is gone, or a new one not listed yet, fails.
# A library whose SOVERSION moved has a new SONAME that the file does not
# list yet: that passes, and the new symbols are printed to be listed.
#
# dpkg-gensymbols holds only the symbols of versions older than the one it
# builds: a symbol listed with the version being built may still go. The
# tree is past the release in debian/changelog, so the check runs as the
# next version: the highest one listed (the release under way, e.g. 1.1.0~)
# or, when every listed symbol is released, the changelog's version plus
# "+next". Every released export is then held.
#
#   scripts/abi-check.sh [BUILD_DIR]     (default build)
#   SERIALXFER_SYMBOLS=FILE scripts/abi-check.sh   another symbols file
#                                         (tests/packaging/abi_check_test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
symbols=${SERIALXFER_SYMBOLS:-debian/serialxfer.symbols}
command -v dpkg-gensymbols >/dev/null ||
    { echo "abi-check.sh: dpkg-gensymbols is needed (Debian: dpkg-dev)" >&2; exit 2; }

libraries=()
for name in plk64 bkt64 tln64 dlr64 zmt64; do
    # The real file, libNAME.so.MAJOR.MINOR.PATCH, wherever the build put it.
    found=$(find "$build" -name "lib$name.so.*.*" -type f ! -path '*/CMakeFiles/*' | head -n1)
    [ -n "$found" ] || { echo "abi-check.sh: lib$name.so.* not found in $build (build it first)" >&2; exit 2; }
    libraries+=("-e$found")
done

version=$(dpkg-parsechangelog -S Version)
listed=$(sed -nE 's/^ [^ ]+ ([^ ]+)$/\1/p' "$symbols" | sort -u)
for v in $listed; do
    if dpkg --compare-versions "$v" gt "$version"; then version=$v; fi
done
if [ "$version" = "$(dpkg-parsechangelog -S Version)" ]; then version=$version+next; fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if dpkg-gensymbols -pserialxfer -v"$version" -I"$symbols" -O"$out" -c2 "${libraries[@]}"; then
    echo "abi-check.sh: the exports agree with $symbols"
else
    echo "abi-check.sh: the exports differ from $symbols (the diff above:" \
        "'-' gone, '+' new). A removed or changed export needs the library's SOVERSION" \
        "moved (cmake/Versions.cmake); a new one is listed with the next release's version." >&2
    exit 1
fi
