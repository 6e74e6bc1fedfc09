# SPDX-License-Identifier: MIT
# Sourced by the scripts that signal a Windows program under wine:
#   wineProcess PROGRAM TEXT   prints the process id of the running wine
#                              process of PROGRAM (a file name such as
#                              serialxfer.exe) whose command line holds TEXT;
#                              fails when there is none.
# Wine names the process after the program, so wrappers that merely pass the
# same arguments on (timeout, wine-run.sh) are not taken for it.
wineProcess() {
    local cmdline pid words
    for cmdline in /proc/[0-9]*/cmdline; do
        pid=${cmdline#/proc/}
        pid=${pid%%/*}
        words=$(tr '\0' '\n' <"$cmdline" 2>/dev/null) || continue
        [[ $(head -n 1 <<<"$words") == *"$1" ]] || continue
        grep -qF -- "$2" <<<"$words" && { echo "$pid"; return 0; }
    done
    return 1
}
