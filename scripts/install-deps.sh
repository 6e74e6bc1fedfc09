#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need on a Debian machine, only the
# packages that are missing. Runs apt-get as root (through sudo when needed).
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev lrzsz socat minicom picocom ppp clang libclang-rt-14-dev valgrind pkg-config ser2net clang-format)
# python3-xmodem: an XMODEM sender and receiver for the peer tests (run with
# /usr/bin/python3).
packages+=(python3-xmodem)
# The Python package: pybind11 and Python's development files to build it,
# pytest and pyserial (a serial.Serial as the line) for its tests.
packages+=(python3-dev pybind11-dev python3-pytest python3-serial)
# The terminal tests drive programs in tmux.
packages+=(tmux)
# The manual page: scdoc makes it, man checks that it renders cleanly.
packages+=(scdoc man-db)
# scripts/lint.sh (clang-tidy on the libraries) and scripts/abi-check.sh
# (dpkg-gensymbols, in dpkg-dev).
packages+=(clang-tidy dpkg-dev)
# File systems without hard links for the receive tests: FAT from an image
# (mkfs.vfat), or exFAT through FUSE where the kernel has no vfat.
packages+=(dosfstools exfatprogs exfat-fuse)
# U-Boot under QEMU: the bootloader peer of the tool's tests and benchmark.
packages+=(qemu-system-arm u-boot-qemu)
# Package names given as arguments are installed instead of the list above
# (scripts/package.sh passes the packaging tools).
[ $# -eq 0 ] || packages=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
