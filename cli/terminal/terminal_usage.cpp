// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_usage.h"

namespace cli {

// Holds the terminal command's help as two fixed texts, to be printed with other option lines
// between them. The head ends with a blank line and the tail starts directly with an indented
// option, so the inserted lines join one list. Both functions return string literals, which stay
// valid for the whole run and must not be freed.
const char* terminalHelpHead() {
    return R"(Usage: serialxfer terminal --device PATH [OPTIONS]

The console of the device on the line: typed keys go to the line, what the
line brings goes to the screen unchanged. Files move with ZMODEM, YMODEM or
XMODEM from an escape-key menu, and a far side that starts sz or rz is
answered at once.

)";
}

const char* terminalHelpTail() {
    return R"(  --escape KEY           the escape key: a letter (t: Ctrl-T, the default),
                         C-t, ^T or a number; typed twice it is sent
  --dir DIR              where received files go (default: here)
  --no-autozmodem        show a far side's sz/rz greeting instead of
                         answering it
  --echo                 show typed keys (local echo)
  --imap MAP             map CR/LF from the line: crlf (CR to LF), crcrlf
  --omap MAP             (CR to CR LF), lfcr, lfcrlf, igncr, ignlf; default
                         none; --omap maps the keys going to the line
  --log FILE             append what the line shows to FILE
  --reconnect            when the line goes away, wait for it to come back
  -h, --help             show this help

Command keys, after the escape key:
  q, x, C-x  quit                      e, C-c     local echo on or off
  s, C-s     send files                i / o      step the CR/LF mapping from /
  r, C-r     receive files                        to the line
  t          send a text file, paced   B, C-b     change the baud rate
  b, C-\     send BREAK
  f          log to a file on or off   L, v, C-v  show the line's status
  h, ?, C-h  list the keys             the escape key again: send it
During a transfer Ctrl-C cancels it.

Exit status 0 after the quit key, 3 when the line cannot be opened or goes
away (without --reconnect), 128 + N after signal N.
)";
}

}  // namespace cli
