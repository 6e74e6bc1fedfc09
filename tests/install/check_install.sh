#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the application in consumer/ three ways, from the same
# files: with our sources added as a subdirectory of its project, against the
# build installed into a scratch prefix through find_package, and through
# pkg-config.
#
#   check_install.sh BUILD_DIR
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
project_dir=$(cd "$source_dir/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

# Our project inside the consumer's, with no options given: the defaults a
# parent project gets.
echo "== add_subdirectory"
cmake -S "$source_dir/consumer" -B "$scratch/parent" -DSERIALXFER_SOURCE_DIR="$project_dir" >"$scratch/parent.log" 2>&1 ||
    { cat "$scratch/parent.log"; exit 1; }
cmake --build "$scratch/parent" -j"$jobs" --target consumer >>"$scratch/parent.log" 2>&1 ||
    { cat "$scratch/parent.log"; exit 1; }
"$scratch/parent/consumer"

echo "== installed package, find_package"
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
libdir=$(ls -d "$scratch"/prefix/lib*/ | head -n1)
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cmake -S "$source_dir/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer"

echo "== installed package, pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
sed -i "s|^prefix=.*|prefix=$scratch/prefix|" "$libdir"/pkgconfig/*.pc
# shellcheck disable=SC2046
cc -o "$scratch/consumer_pc" "$source_dir/consumer/consumer.c" \
    $(pkg-config --cflags --libs plk64 bkt64 tln64 dlr64 zmt64)
"$scratch/consumer_pc"
