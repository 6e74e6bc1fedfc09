#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the bash completion of serialxfer as bash does on Tab (COMP_WORDS,
# COMP_CWORD, then the completion function) and checks what it offers
# against the tool's own help texts.
# Usage: completion_test.sh TOOL COMPLETION_SCRIPT
set -euo pipefail
tool=$1
source "$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Completes the words given (the last one is the word under the cursor) and
# prints the offers sorted, one a line.
offers() {
    COMP_WORDS=("$tool" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _serialxfer
    if ((${#COMPREPLY[@]})); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}

# expect "what" "wanted offers (blank-separated)" words...
expect() {
    local what=$1 wanted got
    wanted=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort)
    shift 2
    got=$(offers "$@")
    [[ $got == "$wanted" ]] || fail "$what: [$*] offered '$(echo $got)', wanted '$(echo $wanted)'"
}

timeout 10 "$tool" --help >"$scratch/overview"
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' "$scratch/overview")
[[ -n $commands ]] || fail "no commands found in 'serialxfer --help'"

expect "commands" "$commands" ""
expect "global options" "--help --version" "--"

# Each command offers exactly the long options its help names, anywhere in
# the text (so an option that the help mentions but does not list also
# shows up here).
for command in $commands; do
    timeout 10 "$tool" "$command" --help >"$scratch/$command.help"
    listed=$(grep -oE -- '--[a-z0-9][a-z0-9-]*' "$scratch/$command.help" | sort -u)
    [[ -n $listed ]] || fail "'serialxfer $command --help' names no options"
    expect "options of $command" "$listed" "$command" "--"
done

# Protocol names after -p and --protocol: at least the ones each command is
# known to take, and each name offered is one the tool accepts.
while read -r command known; do
    for flag in -p --protocol; do
        got=$(offers "$command" "$flag" "")
        for name in $known; do
            grep -qx -- "$name" <<<"$got" || fail "$command $flag: '$name' not offered"
        done
        for name in $got; do
            if [[ $command == demo ]]; then
                run=(demo -p "$name" --baud 0 -q)
            else
                run=("$command" -p "$name" --device "$scratch/no-such-device" "$scratch/no-such-file")
            fi
            (cd "$scratch" && timeout 120 "$tool" "${run[@]}" >/dev/null 2>"$scratch/stderr") || true
            if grep -q "unknown protocol" "$scratch/stderr"; then
                fail "$command: offered protocol '$name' is refused by the tool"
            fi
        done
    done
done <<'TABLE'
send    auto xmodem xmodem-crc xmodem-1k ymodem ymodem-g zmodem
receive auto xmodem xmodem-crc xmodem-1k ymodem ymodem-g zmodem
demo    ymodem ymodem-g
TABLE
expect "protocol prefix" "ymodem ymodem-g" send --protocol y

# Device paths: serial ports of the three kinds, matched by prefix; a path
# that is no such port falls back to file names (a pty link, for example).
devices=$scratch/dev
mkdir -p "$devices"
touch "$devices"/{ttyS0,ttyS1,ttyUSB0,ttyACM3,tty0,console} "$scratch/ptyA"
export SERIALXFER_COMPLETION_DEVICE_DIR=$devices
# The tool's help names the serial servers' schemes: they come with the devices.
expect "devices" "$devices/ttyS0 $devices/ttyS1 $devices/ttyUSB0 $devices/ttyACM3 rfc2217:// socket://" send --device ""
expect "device prefix" "$devices/ttyUSB0" receive --device "$devices/ttyU"
expect "device after =" "$devices/ttyACM3" text-send --device = "$devices/ttyA"
expect "device as a file" "$scratch/ptyA" dial --device "$scratch/pt"

# URL schemes that a help text names for --device are offered beside the
# devices (a stand-in tool whose help names two).
cat >"$scratch/url-tool" <<'HELP'
#!/bin/sh
cat <<'TEXT'
Usage: serialxfer send [OPTIONS] --device PATH|URL FILE...

  --device PATH|URL      serial port or pty, socket://HOST:PORT (raw TCP) or
                         rfc2217://HOST:PORT (telnet with RFC 2217)
TEXT
HELP
chmod +x "$scratch/url-tool"
real_tool=$tool
tool=$scratch/url-tool
expect "devices and URL schemes" "$devices/ttyS0 $devices/ttyS1 $devices/ttyUSB0 $devices/ttyACM3 rfc2217:// socket://" send --device ""
expect "URL scheme prefix" "socket://" send --device so
tool=$real_tool
unset SERIALXFER_COMPLETION_DEVICE_DIR

# Values: a directory for --dir, files for --log and the arguments, nothing
# for numbers.
mkdir -p "$scratch/files/subdir"
touch "$scratch/files/a.bin" "$scratch/files/b.txt"
expect "--dir" "$scratch/files/subdir" receive --dir "$scratch/files/"
expect "--log" "$scratch/files/a.bin $scratch/files/b.txt $scratch/files/subdir" send --log "$scratch/files/"
expect "send FILE" "$scratch/files/a.bin $scratch/files/b.txt $scratch/files/subdir" send --device /dev/ttyS0 "$scratch/files/"
expect "--baud value" "" send --baud ""
expect "--pace value" "" dial --pace 1
expect "dial steps" "" dial --device /dev/ttyS0 "AT"

if ((failures)); then
    echo "$failures completion check(s) failed" >&2
    exit 1
fi
echo "completion: all checks passed"
