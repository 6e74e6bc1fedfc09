#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (serialxfer: the tool and its shared libraries;
# serialxfer-dev: headers, pkg-config and CMake files) with dpkg-buildpackage
# from a copy of this tree, checks them with lintian and leaves the .deb files
# in dist/. Installs the build tools it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# The build dependencies of debian/control (debhelper-compat is provided by
# debhelper), build-essential (which dpkg-buildpackage takes for granted) and
# lintian.
build_deps=$(sed -n '/^Build-Depends:/,/^[A-Z][^:]*:/{s/^Build-Depends://;/^[A-Z]/d;p}' debian/control |
    tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/<[^>]*>//g' -e 's/[[:space:]]//g' -e '/^$/d' \
        -e 's/^debhelper-compat$/debhelper/')
# shellcheck disable=SC2086
scripts/install-deps.sh build-essential lintian $build_deps

# The package's version is the project's.
project_version=$(sed -nE 's/^project\(serialxfer VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [ "${package_version%%-*}" != "$project_version" ]; then
    echo "package.sh: debian/changelog has $package_version, CMakeLists.txt $project_version" >&2
    exit 1
fi

# dpkg-buildpackage writes its results beside the source tree, so it builds a
# copy in a scratch directory: the files git knows (with their changes) or,
# outside a git checkout, everything but build output.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source_dir=$scratch/serialxfer-$project_version
mkdir -p "$source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$source_dir"
else
    tar --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$source_dir"
fi

echo "== building the Debian packages"
(cd "$source_dir" &&
    DEB_BUILD_OPTIONS="parallel=$jobs nocheck ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -b -us -uc >"$scratch/build.log" 2>&1) || {
    tail -n 60 "$scratch/build.log" >&2
    echo "package.sh: dpkg-buildpackage failed" >&2
    exit 1
}

mkdir -p dist
rm -f dist/serialxfer*.deb dist/python3-serialxfer*.deb
mv "$scratch"/serialxfer*.deb "$scratch"/python3-serialxfer*.deb dist/
ls -l dist/*.deb

echo "== lintian"
lintian_options=(--fail-on error --display-info)
# lintian asks not to be run as root; CI runs as root.
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" dist/serialxfer*.deb dist/python3-serialxfer*.deb
echo "package.sh: packages in $top/dist"
