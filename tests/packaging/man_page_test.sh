#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the manual page against the tool: every command has its section,
# every option that a command's help names and every exit status of the
# overview appear in the page, the page names no option that the tool lacks,
# and the built page renders without warnings.
# A failure names what the page lacks.
# Usage: man_page_test.sh TOOL PAGE_SOURCE BUILT_PAGE
set -euo pipefail
tool=$1 source=$2 page=$3
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

overview=$(timeout 10 "$tool" --help)
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' <<<"$overview")
[[ -n $commands ]] || fail "no commands found in 'serialxfer --help'"

# Options are written in bold in the source: *--device*, *-p*.
for command in $commands; do
    grep -qE "^## $command( |$)" "$source" ||
        fail "command '$command' has no section '## $command' in $source"
    help=$(timeout 10 "$tool" "$command" --help)
    for option in $(grep -oE -- '(^|[[:blank:],])--?[[:alnum:]][a-z0-9-]*' <<<"$help" |
        sed 's/^[[:blank:],]*//' | sort -u); do
        grep -qF -- "*$option*" "$source" ||
            fail "option $option of 'serialxfer $command --help' is not in $source"
    done
done
for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$overview" | sort -u); do
    grep -qF -- "*$option*" "$source" || fail "option $option of 'serialxfer --help' is not in $source"
done

# And the other way: every option the page shows in bold is one that some
# help text names, so that a dropped or renamed option leaves no trace.
all_help=$overview
for command in $commands; do all_help+=$'\n'$(timeout 10 "$tool" "$command" --help); done
for option in $(grep -oE -- '\*--?[[:alnum:]][a-z0-9-]*\*' "$source" | tr -d '*' | sort -u); do
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$all_help" ||
        fail "$source shows $option, which no help text of the tool names"
done

# Exit statuses: the numbers at the start of the overview's lines under
# "Exit status", each in the page's EXIT STATUS section.
statuses=$(sed -n '/^Exit status/,/^$/p' <<<"$overview" | grep -oE '^  [0-9]+(-[0-9]+)?' | tr -d ' ')
[[ -n $statuses ]] || fail "no exit statuses found in 'serialxfer --help'"
exit_section=$(sed -n '/^# EXIT STATUS/,/^# /p' "$source")
for status in $statuses; do
    first=${status%-*} last=${status#*-}
    grep -qE "\*$first\*(-\*$last\*)?" <<<"$exit_section" ||
        fail "exit status $status is not in the EXIT STATUS section of $source"
done

# The page as man shows it: no warnings from the formatter.
if [[ ! -f $page ]]; then
    if [[ ${CI:-} == true ]]; then
        fail "the manual page $page was not built (scdoc missing?)"
    else
        echo "SKIP: $page not built (scdoc missing); rendering not checked"
        if ((failures == 0)); then exit 77; fi
    fi
elif ! command -v man >/dev/null; then
    if [[ ${CI:-} == true ]]; then fail "man is missing"; else echo "SKIP: man missing"; fi
else
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        timeout 30 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man -l $page warns: $warnings"
    rendered=$(MANWIDTH=80 timeout 30 man -l "$page" 2>/dev/null)
    grep -q "EXIT STATUS" <<<"$rendered" || fail "man -l $page shows no EXIT STATUS section"
fi

if ((failures)); then
    echo "$failures manual page check(s) failed" >&2
    exit 1
fi
echo "manual page: all checks passed"
