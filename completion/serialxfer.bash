# SPDX-License-Identifier: MIT
# Bash completion for serialxfer(1): commands, options, protocol names,
# device paths (and the URL schemes the help names) and files.
#
# Commands, each command's options and its protocol names are read from the
# tool's own help texts (serialxfer --help, serialxfer COMMAND --help), so
# the completion offers exactly what the tool in use takes and needs no list
# of its own. In the help an option line reads "  -p, --protocol NAME    ..."
# or "  --flow                 ...": an option followed by one blank and a
# word takes a value, one followed by the column of blanks before its
# description does not.

# The help of command $2 (the overview when empty) of the tool $1.
_serialxfer_help() {
    if [[ -n $2 ]]; then
        "$1" "$2" --help 2>/dev/null
    else
        "$1" --help 2>/dev/null
    fi
}

# The commands listed under "Commands:" in the overview.
_serialxfer_commands() {
    _serialxfer_help "$1" "" |
        sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p'
}

# The option lines of a help text (lines that begin with blanks and a dash).
_serialxfer_option_lines() {
    grep -E '^[[:blank:]]+-'
}

# Every long option named on the option lines of the help on stdin.
_serialxfer_long_options() {
    _serialxfer_option_lines | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u
}

# The options that take a value, each with its placeholder ("--dir DIR"),
# short forms included ("-p NAME").
_serialxfer_value_options() {
    local lines
    lines=$(_serialxfer_option_lines)
    grep -oE -- '--[a-z0-9][a-z0-9-]* [^[:blank:]-][^[:blank:],]*' <<<"$lines"
    # A short form takes the value of the long option it stands for.
    sed -nE 's/^[[:blank:]]+(-[[:alnum:]]), (--[a-z0-9-]+) ([^[:blank:]-][^[:blank:],]*).*/\1 \3/p' <<<"$lines"
}

# The protocol names a command's help mentions (xmodem, ymodem-g, ...), and
# auto where it names "-p auto" or lists "auto" as a protocol.
_serialxfer_protocols() {
    grep -oE '\<[a-z]+modem(-[a-z0-9]+)*\>|(NAME|^) +auto\>|\<auto:' | grep -oE '[a-z0-9-]+$|auto' |
        grep -vx 'NAME' | sort -u
}

# Existing serial devices whose path begins with $1. The device directory can
# be pointed elsewhere for tests.
_serialxfer_devices() {
    local dir=${SERIALXFER_COMPLETION_DEVICE_DIR:-/dev} path pattern
    for pattern in ttyS ttyUSB ttyACM; do
        for path in "$dir/$pattern"*; do
            [[ -e $path && $path == "$1"* ]] && printf '%s\n' "$path"
        done
    done
}

# The URL schemes (socket://, ...) that a help text names and that begin
# with $1: what --device takes besides device paths.
_serialxfer_url_schemes() {
    local scheme
    grep -oE '\<[a-z][a-z0-9+.-]*://' | sort -u | while read -r scheme; do
        [[ $scheme == "$1"* ]] && printf '%s\n' "$scheme"
    done
    return 0
}

_serialxfer() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    local cword=$COMP_CWORD
    COMPREPLY=()
    command -v "$tool" >/dev/null 2>&1 || tool=serialxfer

    # "--option=value": bash splits it into "--option", "=" and "value".
    if [[ $cur == "=" ]]; then
        cur=""
        prev=${COMP_WORDS[cword - 1]}
    elif ((cword >= 2)) && [[ ${COMP_WORDS[cword - 1]} == "=" ]]; then
        prev=${COMP_WORDS[cword - 2]}
    elif ((cword >= 1)); then
        prev=${COMP_WORDS[cword - 1]}
    fi

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_serialxfer_commands "$tool")" -- "$cur")
        fi
        return 0
    fi

    local command=${COMP_WORDS[1]} help
    help=$(_serialxfer_help "$tool" "$command") || return 0
    [[ -n $help ]] || return 0

    # The value of an option: what kind is told by the option or its placeholder.
    local placeholder
    placeholder=$(_serialxfer_value_options <<<"$help" |
        awk -v option="$prev" '$1 == option { print $2; exit }')
    if [[ -n $placeholder ]]; then
        case $prev in
            --device)
                mapfile -t COMPREPLY < <(_serialxfer_devices "$cur"
                    _serialxfer_url_schemes "$cur" <<<"$help")
                # A URL goes on after its scheme, without a blank.
                if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *:// ]]; then
                    compopt -o nospace 2>/dev/null
                fi
                if ((${#COMPREPLY[@]} == 0)) && [[ -n $cur ]]; then
                    compopt -o filenames 2>/dev/null
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                fi
                ;;
            -p | --protocol)
                mapfile -t COMPREPLY < <(compgen -W "$(_serialxfer_protocols <<<"$help")" -- "$cur")
                ;;
            *)
                case $placeholder in
                    DIR)
                        compopt -o filenames 2>/dev/null
                        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                        ;;
                    FILE)
                        compopt -o filenames 2>/dev/null
                        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                        ;;
                esac
                ;;
        esac
        return 0
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_serialxfer_long_options <<<"$help")" -- "$cur")
        return 0
    fi
    # The arguments: files for the commands whose usage lines name a FILE.
    if sed '/^$/q' <<<"$help" | grep -q 'FILE'; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F _serialxfer serialxfer
