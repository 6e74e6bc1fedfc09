#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (scripts/package.sh: lintian must find no
# errors), installs them on this machine, runs the installed tool's demo and
# a transfer by the installed Python package, builds and runs the example
# applications against the installed -dev package through find_package and
# through pkg-config, and removes the packages again. The machine is left as
# it was: the list of installed packages and apt's manual/automatic marks are
# compared before and after, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
started=$(date +%s)

scripts/package.sh
# What the applications are built with below.
scripts/install-deps.sh cmake gcc pkg-config

for package in serialxfer serialxfer-dev python3-serialxfer; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then
        echo "debian-packages: $package is already installed on this machine; not touching it" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# Installed packages as NAME:ARCH, sorted.
installed_packages() {
    dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' | awk '$2 ~ /^.i/ { print $1 }' | sort
}

snapshot() {
    {
        dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | sort
        echo "-- manual"
        apt-mark showmanual | sort
        echo "-- auto"
        apt-mark showauto | sort
    } >"$1"
}

# Removes every package that the installation added (ours, and any
# dependency apt brought in) and checks that the machine is as before.
restore() {
    local status=$?
    set +e
    local added
    added=$(comm -13 "$scratch/before-installed" <(installed_packages) | tr '\n' ' ')
    if [ -n "$added" ]; then
        echo "== removing $added"
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y $added >"$scratch/purge.log" 2>&1 ||
            { cat "$scratch/purge.log"; status=1; }
    fi
    snapshot "$scratch/after"
    if ! diff -u "$scratch/before" "$scratch/after"; then
        echo "debian-packages: the machine's packages differ from before the installation" >&2
        status=1
    fi
    for path in /usr/bin/serialxfer /usr/include/serialxfer; do
        if [ -e "$path" ]; then
            echo "debian-packages: $path is still there after removal" >&2
            status=1
        fi
    done
    [ "$status" -ne 0 ] || echo "== packages removed, machine as before"
    echo "debian-packages: $(($(date +%s) - started)) s"
    rm -rf "$scratch"
    exit "$status"
}

snapshot "$scratch/before"
installed_packages >"$scratch/before-installed"
trap restore EXIT

echo "== installing dist/serialxfer_*.deb, dist/serialxfer-dev_*.deb and dist/python3-serialxfer_*.deb"
debs=("$top"/dist/serialxfer_*.deb "$top"/dist/serialxfer-dev_*.deb "$top"/dist/python3-serialxfer_*.deb)
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${debs[@]}" \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
echo "installed: $(comm -13 "$scratch/before-installed" <(installed_packages) | tr '\n' ' ')"

echo "== the installed tool"
tool=$(command -v serialxfer)
[ "$tool" = /usr/bin/serialxfer ] || { echo "serialxfer found at '$tool', not /usr/bin" >&2; exit 1; }
timeout 10 serialxfer --version
(cd "$scratch" && timeout 300 serialxfer demo)

manual=/usr/share/man/man1/serialxfer.1.gz
if [ -e "$manual" ]; then
    MANWIDTH=80 timeout 30 man -l "$manual" 2>&1 | grep -q "EXIT STATUS" ||
        { echo "man -l $manual shows no EXIT STATUS section" >&2; exit 1; }
elif dpkg -L serialxfer | grep -q '/man1/'; then
    echo "(the manual page is left out by this machine's dpkg path filters)"
else
    echo "the package has no manual page" >&2
    exit 1
fi
bash -c 'source /usr/share/bash-completion/completions/serialxfer && complete -p serialxfer' ||
    { echo "the installed bash completion does not register for serialxfer" >&2; exit 1; }

echo "== the installed Python package moves a file to lrzsz's rb"
mkdir -p "$scratch/python/in"
head -c 100000 /dev/urandom >"$scratch/python/sent.bin"
(cd "$scratch/python" && timeout 120 /usr/bin/python3 - <<'EOF'
import filecmp, os, signal, subprocess, time
import serialxfer
assert serialxfer.__file__.startswith("/usr/lib/python3/dist-packages/"), serialxfer.__file__
line = os.path.abspath("line")
rb = subprocess.Popen(["socat", f"pty,raw,echo=0,link={line}", "EXEC:rb -q"], cwd="in")
try:
    while not os.path.exists(line):
        time.sleep(0.05)
    sent = serialxfer.send(line, ["sent.bin"], "ymodem")
    assert [f.name for f in sent] == ["sent.bin"], sent
    rb.wait(timeout=30)
    assert filecmp.cmp("sent.bin", "in/sent.bin", shallow=False)
finally:
    if rb.poll() is None:
        os.kill(rb.pid, signal.SIGTERM)
        rb.wait(timeout=10)
print("python3-serialxfer: sent.bin arrived whole")
EOF
)

echo "== applications against the installed -dev package"
# find_package: the consumer of tests/install and the examples, configured on
# their own with no path given, as on any Debian machine.
for project in tests/install/consumer examples; do
    name=$(basename "$project")
    cmake -S "$top/$project" -B "$scratch/cmake-$name" >"$scratch/cmake-$name.log" 2>&1 &&
        cmake --build "$scratch/cmake-$name" >>"$scratch/cmake-$name.log" 2>&1 ||
        { cat "$scratch/cmake-$name.log"; exit 1; }
done
timeout 60 "$scratch/cmake-consumer/consumer"
timeout 60 "$scratch/cmake-examples/loopback_demo"
# pkg-config
cc -o "$scratch/consumer-pc" "$top/tests/install/consumer/consumer.c" \
    $(pkg-config --cflags --libs plk64 bkt64 tln64 dlr64 zmt64)
timeout 60 "$scratch/consumer-pc"
cc -o "$scratch/loopback_demo-pc" "$top/examples/loopback_demo.c" $(pkg-config --cflags --libs plk64)
timeout 60 "$scratch/loopback_demo-pc"
echo "== installed packages work"
