// SPDX-License-Identifier: MIT
#include "cli/usage.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/exit_status.h"
#include "cli/terminal/terminal_usage.h"

namespace cli {
namespace {

// What the framing options of a command take.
enum class Framing {
    // Chosen for send and receive. The ZMODEM commands hold a line to the same framing through
    // requireEightBitBytes, so the help and that check have to agree.
    BytesOnly,  // XMODEM, YMODEM and ZMODEM: 8 data bits without parity
    // Chosen for text-send, text-capture, dial and terminal, whose help then lists 5 to 8 data
    // bits and three parities.
    Any,        // raw text and dialogues: any data bits and parity
};

// The options of the line, --device to --no-lock, as every command that opens
// one lists them; exampleDevice is the path --device's line shows.
std::string lineOptions(const char* exampleDevice, Framing framing) {
    // The example path lands in the middle of the first line, so the text is built in pieces.
    // Options start at column 2 and descriptions at column 25, counted from 0; the tails that
    // follow use the same columns, which is what makes the joined help line up.
    std::string text = "  --device PATH          serial port or pty, e.g. ";
    text += exampleDevice;
    // Goes on in the same line, right after the path. With /dev/ttyUSB0 that line is 50 + 12 + 16
    // = 78 characters, so a path more than two characters longer would run past the edge of an
    // 80-column terminal.
    text += R"(; - for standard
                         input and output (a terminal program's line), or a
                         serial server: socket://HOST:PORT, rfc2217://HOST:PORT
  --baud N               line speed, any rate the device takes up to 100000000
                         (default 115200; with --device - on a terminal the
                         terminal's own rate is kept unless --baud is given)
)";
    // The branches differ in data bits and parity; both offer one or two stop bits, as these do
    // not change what a byte can carry. Both must end in a newline, because the next piece begins
    // directly with an option.
    if (framing == Framing::BytesOnly) {
        text += R"(  --data-bits 8          XMODEM and YMODEM move 8-bit bytes: only 8 here
  --parity none          and only none (no parity)
  --stop-bits 1|2        stop bits (default 1)
)";
    } else {
        // Here the user has a real choice, so the values and their defaults are listed. With
        // neither --data-bits nor --parity given, both variants describe the same line: 8 bits
        // without parity.
        text += R"(  --data-bits N          5, 6, 7 or 8 (default 8)
  --parity P             none, even or odd (default none)
  --stop-bits 1|2        (default 1)
)";
    }
    // Common to both variants. The newline at its end closes the block: what follows, such as the
    // --loopback line of send or the --pace line of text-send, is appended with no separator of
    // its own.
    text += R"(  --rtscts               hardware flow control (RTS/CTS)
  --no-lock              use the device even when another program holds it
                         (a device is otherwise taken as terminal programs
                         take it, by flock and a lock file in /var/lock)
)";
    return text;
}

// Returned whole by overviewHelp and kept apart from the table of command helps, so a new command
// has to be added in both places. The exit statuses are plain text and do not follow the kExit
// constants by themselves. Two of the rows are computed: 11 to 17 is 10 plus the number of the
// answer, for numbers 1 to 7, and 130, 143 and 129 are 128 plus the signal numbers 2, 15 and 1.
constexpr const char* kOverview = R"(Usage: serialxfer COMMAND [OPTIONS] [ARGUMENTS]

Moves files over serial lines with XMODEM, YMODEM and ZMODEM, sends and
captures raw text, and holds dialogues with modems.

Commands:
  send FILE...         send files (YMODEM batch by default, -p zmodem: ZMODEM,
                       -p auto: whichever the receiver greets with)
  receive [FILE]       receive files (YMODEM or ZMODEM, as the sender starts:
                       names and sizes come from the sender)
  text-send FILE       send a file as raw text
  text-capture FILE    capture raw text from the line into FILE
  dial STEP...         send commands to a modem and wait for its answers
  terminal             the console of the device on the line, with transfers
  demo                 send sample files over a virtual null-modem cable and
                       check them; needs no hardware

The line: --device PATH [--baud N] uses a serial port or pty (COM3 on
Windows; default 115200 baud, any rate the device takes), or a serial server:
socket://HOST:PORT (raw TCP) or rfc2217://HOST:PORT (telnet, the server sets
the baud rate); an IPv6 HOST goes in brackets. --device - uses standard input
and output, as terminal programs (minicom, picocom) and socat run transfer
commands; nothing but protocol bytes then goes to standard output. send and
receive also take --loopback, which runs both ends in this process over a
virtual null-modem cable.

Run 'serialxfer COMMAND --help' for a command's options;
'serialxfer --version' for the versions.

Exit status (all commands):
  0      success
  1      the transfer failed or was cancelled by the other end (reason printed);
         not when only the answer to a YMODEM batch's last packet is missing
         (every file was confirmed): that is a note, 0
  2      bad arguments
  3      the serial device could not be opened
  4      a local file could not be read or written
  5      demo: a received file differs from its original
  6      time-out: the other end never started (send, receive,
         text-capture) or a dial step got no answer
  7      send: delivered, not confirmed: every data packet was acknowledged
         but the receiver never acknowledged the end of the file (EOT)
  8      send: the receiver took the files named (each confirmed through its
         EOT) and then stopped asking for more (a single-file receiver such
         as U-Boot's loadx, or loady given two files); no CAN is sent
  9      send, receive on many lines: one line or more failed (the summary
         table names each line's result)
  11-17  dial: an expect step recognised its answer 1..7 (counted from 0)
  130    interrupted by Ctrl-C (143: by SIGTERM, 129: by a hang-up); the other end
         was told to cancel
)";

// Ends with the heading "Line:" and a newline, because the line options are joined on right behind
// it. The two usage lines before the first blank line form a unit: reportUsageError prints just
// that paragraph, so a blank line between them would cut off the --loopback form.
constexpr const char* kSendHelpHead = R"(Usage: serialxfer send [OPTIONS] --device PATH FILE...
       serialxfer send [OPTIONS] --loopback FILE...

Sends files with XMODEM, YMODEM or ZMODEM. With XMODEM and YMODEM the
receiver's startup character decides the block check (NAK: checksum, 'C':
CRC-16, 'G': streaming without acknowledgements); --protocol decides block
size and batch mode.

Line:
)";

// Starts with an option and no blank line, so --loopback continues the "Line:" group. The ZMODEM
// ranges repeat those in applyZmodemLimits and must change with them: --window takes 0 or at least
// 256, so --window 255 ends in a usage error. The words under --ask are the eight that askOption
// looks up. Waits counted in time units scale with --time-unit: --ack-wait 10 is 10 s at 1000 ms
// and 5 s at 500 ms.
constexpr const char* kSendHelpTail =
    R"(  --loopback             also run the receiver, in this process, over a virtual
                         null-modem cable; --baud is then its simulated speed
                         (0: unlimited) and the files arrive in --dir
Protocol:
  -p, --protocol NAME    xmodem, xmodem-crc, xmodem-1k: one file, without name
                         or size
                         ymodem (default), ymodem-g: a batch of files with
                         names and sizes, 1024-byte blocks
                         zmodem: a batch of files with names, sizes and
                         times, streamed with a 32- or 16-bit CRC and
                         recovery from errors (see ZMODEM below)
                         auto: ZMODEM when the receiver greets with ZMODEM
                         (rz), else YMODEM (rb, or a 'C', 'G' or NAK)
  --dir DIR              with --loopback: where the files arrive (default .)
  --overwrite            with --loopback: replace files of the same name
Timing (a time unit is 1000 ms unless --time-unit changes it):
  --startup-timeout S    seconds to wait for the receiver to start (default 60)
  --ack-wait N           time units to wait for the answer to a packet
                         (10; more below 4800 baud)
  --retry-factor N       time units between repeats of EOT, 1..10 (2)
  --time-unit MS         length of a time unit in milliseconds (1000)
  --char-wait N          (receiver) time units for each part of a packet
                         (5; more below 4800 baud)
  --pad-char C           byte that fills the last block: 0..255 or ^Z (26)
  --no-short-nak         (receiver) do not refuse a packet whose data is late
Output:
  --log FILE             write the library's diagnostic log to FILE
  --debug N              show the library's messages on stderr (0 errors only,
                         1 progress, 2 and 3 detail); also sets the log's level
  -q, --quiet            no progress display
  -h, --help             show this help

The receiver sees each file under its last path component (XMODEM and
YMODEM: whole when it fits packet 0, else shortened keeping its extension; a
comma becomes '_').

ZMODEM (-p zmodem) runs on a device path, a serial server's address,
--device - or --loopback and takes the line options above (8 data bits
without parity), --dir and --overwrite (with --loopback), --startup-timeout
S (1..3600), --time-unit, --log, --debug (its default is 1: the library's
messages are shown unless -q), -q and:
  --resume               ask the receiver to continue a shorter file it holds
                         once its first bytes have our CRC (lrzsz's rz then
                         takes the whole file again)
  --ask WHAT             what the receiver should do with a file of the same
                         name it holds: replace, append, rename, newer,
                         newer-or-longer, changed, protect or crc
  --escape               escape every control character (for lines that
                         take some of them for themselves)
  -a, --text             send as text, as sz -a: a CR before every LF that
                         has none (no --resume then)
  --subpacket N          data bytes per subpacket, 32..8192 (default 1024)
  --window N             bytes sent ahead of the receiver's last
                         acknowledgement: 0 (default: no limit) or 256 and more
The framing options and the XMODEM/YMODEM timing options are not taken. The
sender starts with "rz" and a carriage return, which starts lrzsz's rz on
the other end when it waits at a shell.
)";

// Appended to the help of both send and receive, which is why --dir-per-line is marked as a
// receive option. The text before it ends with a single newline, so the newline that opens this
// literal makes the blank line between the sections. {line} and {n} are shown to the reader as
// they stand; nothing in the help code replaces them.
constexpr const char* kManyLinesHelp = R"(
Many lines at once (--device given more than once, or --devices FILE): one
transfer per line, all in this process, each with its own time limits and
outcome; a line that fails ends alone. Name the protocol (-p auto is for one
line). The line options and timing options apply to every line.
  --devices FILE         the lines, one device path or address a line (blank
                         lines are skipped, # begins a comment)
  --dir-per-line TEMPLATE  (receive) the directory of each line under --dir:
                         {line} is the device's name (/dev/ttyUSB3: ttyUSB3,
                         /dev/pts/4: pts_4, socket://host:4001: host_4001),
                         {n} the line's number from 1 (default {line}); two
                         lines of one name get _2, _3 ...; a template that is
                         absolute or climbs with .. is refused
  --json                 the summary as JSON on stdout (instead of the saved
                         paths)
Progress shows one row per line on a terminal, else one line per event with
the device in front; a table (line, files, bytes, time, result) ends the run
on stderr. Exit status 0 when every line succeeded, 9 when one or more failed,
130 for Ctrl-C (every peer told, partial files kept as NAME.part).
)";

// The raw literal keeps the backslash at the end of the second usage line and the newline after
// it, where an ordinary string would join the two lines. The reader thus sees a shell continuation
// that can be copied. The usage paragraph has four lines here, and a usage error prints all four.
constexpr const char* kReceiveHelpHead = R"(Usage: serialxfer receive [OPTIONS] --device PATH
       serialxfer receive -p xmodem|xmodem-crc|xmodem-1k [OPTIONS] \
                          --device PATH FILE
       serialxfer receive [OPTIONS] --loopback --source FILE...

Receives files with XMODEM, YMODEM or ZMODEM. By default (-p auto) it takes
YMODEM and ZMODEM senders alike; with either each file's name and size come
from the sender; with XMODEM the one file is written to FILE.

Line:
)";

// --startup-timeout is described twice because the ranges differ: 0 waits without end in the
// general part, while applyZmodemLimits accepts 1 to 3600. The 30 s at the end follow from
// kRetriesBeforeGivingUp: one wait and two retries make three waits of ten units of 1000 ms, so
// --time-unit 500 halves them to 15 s. As an example of the padding, a 300-byte file sent by
// XMODEM in 128-byte blocks fills three of them and is stored as 384 bytes, 84 of them padding.
constexpr const char* kReceiveHelpTail =
    R"(  --loopback             also run a sender, in this process, over a virtual
                         null-modem cable; it sends the --source files; --baud
                         is then its simulated speed (0: unlimited)
  --source FILE          with --loopback: a file for that sender (repeatable)
Protocol:
  -p, --protocol NAME    auto       (default) ask for YMODEM with 'C' and take
                                    a ZMODEM sender (sz) as well
                         xmodem     ask with NAK: 128-byte blocks, checksum
                         xmodem-crc ask with 'C': CRC-16 (also takes 1K blocks)
                         xmodem-1k  the same as xmodem-crc
                         ymodem     batch with names and sizes, CRC-16
                         ymodem-g   ask with 'G': streaming without
                                    acknowledgements, for error-free lines
                         zmodem     batch with names, sizes and times,
                                    streamed with recovery (see below)
  --dir DIR              where received files go (default: the current
                         directory); an XMODEM FILE is taken relative to it
  --overwrite            replace existing files. Without it a YMODEM file whose
                         name exists is saved as NAME.1, NAME.2, ..., and an
                         existing XMODEM FILE is refused before the transfer
Timing (a time unit is 1000 ms unless --time-unit changes it):
  --startup-timeout S    seconds to wait for the sender's first packet
                         (default 60; 0 waits without end)
  --char-wait N          time units for each part of a packet
                         (5; more below 4800 baud)
  --retry-factor N       time units between repeats of the startup character
                         and for the next packet to begin, 1..10 (2)
  --time-unit MS         length of a time unit in milliseconds (1000)
  --no-short-nak         do not refuse a packet whose data is late; wait for it
  --ack-wait N, --pad-char C   (the --loopback sender) as for send
Output:
  --log FILE             write the library's diagnostic log to FILE
  --debug N              show the library's messages on stderr (0..3)
  -q, --quiet            no progress display
  -h, --help             show this help

Files are written under a hidden directory in DIR and get their names only
once the sender has confirmed their end; the absolute path of each saved
file is printed on stdout when the transfer is over (with --device -, where
stdout is the line, the "received" lines on stderr name it; with -q it is
printed there). A file that did not arrive completely
(an error, a cancel, Ctrl-C) is kept as NAME.part and reported, and the exit
status is not 0.
XMODEM carries no size: the file keeps the sender's padding (usually ^Z
bytes) up to a multiple of 128 bytes.

ZMODEM (-p zmodem) runs on a device path, a serial server's address,
--device - or --loopback and takes the line options above (8 data bits
without parity), --dir, --source,
--startup-timeout S (1..3600), --time-unit, --log, --debug (default 1
unless -q), -q and:
  --escape               ask the sender to escape every control character
  -a, --text             store as text, as rz -a: every CR LF as LF
  --buffer N             announce a receive buffer of N bytes (256..65535;
                         the sender then waits for a ZACK every N bytes)
and, for the --loopback sender (see 'serialxfer send --help'):
  --resume, --escape, --subpacket N, --window N, --ask WHAT (and --text
  for both ends)
Files arrive as with YMODEM: in a private directory, moved to their names
only when complete (NAME.1, NAME.2 ... when taken; --overwrite replaces),
an incomplete one kept as NAME.part; the absolute path of each saved file is
printed (on stderr when stdout is the line). With --resume a sender's
request to continue a file continues NAME.part (when the sender asks for a
CRC check, only if its first bytes have the sender's CRC). A file of 4 GiB
or more and a sender's request to run a command are refused. A silent peer
is given up after three waits of ten time units (30 s).
)";

// One usage line, a blank line, then the description. The blank line at the end sets the options
// apart from the description, since this help has no "Line:" heading; text-capture and dial are
// laid out the same way.
constexpr const char* kTextSendHelpHead =
    R"(Usage: serialxfer text-send [OPTIONS] --device PATH FILE

Sends FILE as raw text, in chunks of 32 characters, exactly as it is (no
line-end translation).

)";

// The pause is counted per character but taken per chunk: --pace 5 means 5 x 32 = 160 ms after a
// full chunk, not 5 ms between characters. --echo names two streams because with --device -
// standard output is the line itself, and text echoed there would mix with the data being sent.
constexpr const char* kTextSendHelpTail =
    R"(  --pace MS              pause per character, taken after each chunk of 32
                         (default 0: as fast as the line goes)
  --end-char C           character sent after the file: 0..255 or ^Z, ^D ...
                         (default: none)
  --flow                 obey XON/XOFF from the receiver; while paused by XOFF
                         a CAN from the receiver cancels the transfer; an XOFF
                         holds for 60 s at most, then the send fails
  --echo                 print the text on stdout (stderr with --device -)
                         line by line as it goes
  -q, --quiet            no progress display
  -h, --help             show this help

Exit status 1 when the receiver cancelled before the whole file was sent.
)";

// Names three ways a capture ends. The tail has an option for the first and the last, --end-char
// and --quiet-time, and gives the exit status for the second, a CAN from the sender.
constexpr const char* kTextCaptureHelpHead =
    R"(Usage: serialxfer text-capture [OPTIONS] --device PATH FILE

Captures raw text arriving on the line into FILE until the end character
arrives, the sender sends CAN, or the line has been silent for a while.

)";

// Two separate time limits are described: --first-wait covers the time before a character has come
// and leads to status 6, while --quiet-time counts once text has begun and simply ends the
// capture. The defaults therefore allow 60 s of silence at the start but 5 s later on. The default
// end character ^Z has code 26, the letter's 90 minus 64.
constexpr const char* kTextCaptureHelpTail =
    R"(  --end-char C           character that ends the capture and is not stored:
                         0..255 or ^Z, ^D ... (default ^Z, 26)
  --first-wait S         seconds to wait for the first character (default 60)
  --quiet-time S         seconds of silence after which the capture ends (5)
  --flow                 send XOFF when the receive queue fills, XON when it
                         has drained
  --echo                 print the text on stdout (stderr with --device -)
                         line by line (when text comes in faster than it is
                         shown, lines are skipped)
  --overwrite            replace FILE when it exists (otherwise refused), once
                         the capture has ended with something caught
  -q, --quiet            no progress display
  -h, --help             show this help

Exit status 6 when nothing came within --first-wait, 1 when the sender
cancelled with CAN (what came is kept). The text goes into a new file beside
FILE, which takes FILE's name when the capture ends (also after Ctrl-C) and
only when something came: a capture that caught nothing leaves no FILE
behind, and an existing FILE as it was.
)";

// The sample steps stand in single quotes because a shell would take a bare | as a pipeline.
// Position gives a step its meaning, so the sample holds two pairs: ATZ! with the answer OK, then
// ATDT5551234! with three possible answers. To leave out a text or its answers, an empty argument
// must still be passed, or the steps after it would change roles.
constexpr const char* kDialHelpHead = R"(Usage: serialxfer dial [OPTIONS] --device PATH STEP...

Holds a dialogue with a modem. The steps alternate: a text to send, then the
answers to expect, then the next text, and so on:

  serialxfer dial --device /dev/ttyS0 'ATZ!' OK \
      'ATDT5551234!' 'CONNECT|BUSY|NO CARRIER'

Text to send: '!' sends a carriage return, '^' and a character sends a
control character (^M is CR, ^[ is ESC), '~' pauses 500 ms; only 7 bits of
each character go out; an empty text sends nothing.
Answers: up to 8, separated by '|', matched regardless of case; an empty
step expects nothing. The first answer lets the dialogue go on; any other
ends it.
In place of a text/answers pair, two keywords:
  TIMEOUT S              sets the time limit of the expect steps that follow
  QUIET MS               waits until the line has been silent for MS ms,
                         discarding what arrives meanwhile

)";

// Answers are numbered from 0 and a step has at most eight, so 10 + k gives 11 to 17 for those
// after the first, in line with the table in kOverview. In the quoted sample the quote comes
// before the closing parenthesis; a parenthesis followed by a quote would end the raw string in
// the middle of the help, here and in the other texts.
constexpr const char* kDialHelpTail =
    R"(  --timeout S            time limit of each expect step (default 45)
  --pace MS              pause before each character sent (default 10)
  --hangup               hang up (drop DTR) when the dialogue ends; without
                         it the line stays up for the transfer that follows
  -q, --quiet            do not show the dialogue on stderr
  -h, --help             show this help

The line of the answer that the last expect step recognised, up to its CR
or LF as the modem sent it (e.g. "CONNECT 115200"), is printed on stdout
(stderr with --device -; nothing after a time-out).
Exit status: 0 when every expect step recognised its first answer;
10 + k when a step recognised its answer number k (counted from 0: with
'CONNECT|BUSY|NO CARRIER', BUSY gives 11 and NO CARRIER 12); 6 when a step
timed out.
)";

// Complete in one piece: the demo runs over a virtual cable, so the line options are left out and
// --baud is described here with its own meaning, a simulated speed where 0 is unlimited. The usage
// line and a blank line still come first, since reportUsageError looks for them.
constexpr const char* kDemoHelp = R"(Usage: serialxfer demo [OPTIONS]

Makes a few sample files in a temporary directory (one of 300 KiB, one of
an odd size, a text, an empty one), sends them as a YMODEM batch between the
two ends of a virtual null-modem cable inside this process, shows both ends'
progress, checks each received file's SHA-256 against its original and
prints a table. Needs no hardware.

  --baud N               simulated line speed (default 115200; 0: unlimited)
  -p, --protocol NAME    ymodem (default) or ymodem-g
  --keep                 keep the temporary directory and print its path
  -q, --quiet            no progress display
  -h, --help             show this help

Exit status 0 only when every file arrived intact (5 when one differs).
)";

// One row of the help table. The row owns its text, because six of the seven helps are joined at
// run time and commandHelp hands out pointers into them.
struct CommandHelp {
    // Points at a string literal, which lives as long as the program. It is compared exactly,
    // upper and lower case included, so "Send" finds no row.
    const char* command;
    std::string help;
};

// Each command's help, put together once: its own text around the line's
// options.
const std::vector<CommandHelp>& commandHelps() {
    // A static local is built at the first call, and by one thread alone when several arrive
    // together. In the joined rows the second operand is the std::string from lineOptions: pointer
    // plus string gives a string, to which the later pieces are added from left to right. Without
    // it the sum would not compile, as two plain pointers such as a tail and kManyLinesHelp cannot
    // be added to each other.
    static const std::vector<CommandHelp> helps = {
        {"send", kSendHelpHead + lineOptions("/dev/ttyUSB0", Framing::BytesOnly) + kSendHelpTail +
                     kManyLinesHelp},
        {"receive", kReceiveHelpHead + lineOptions("/dev/ttyUSB0", Framing::BytesOnly) +
                        kReceiveHelpTail + kManyLinesHelp},
        {"text-send",
         kTextSendHelpHead + lineOptions("/dev/ttyUSB0", Framing::Any) + kTextSendHelpTail},
        {"text-capture",
         kTextCaptureHelpHead + lineOptions("/dev/ttyUSB0", Framing::Any) + kTextCaptureHelpTail},
        {"dial", kDialHelpHead + lineOptions("/dev/ttyS0", Framing::Any) + kDialHelpTail},
        {"demo", kDemoHelp},
        {"terminal",
         terminalHelpHead() + lineOptions("/dev/ttyUSB0", Framing::Any) + terminalHelpTail()},
    };
    // The vector is const and static, so this reference, and pointers into its strings, hold until
    // static objects are destroyed at exit.
    return helps;
}

}  // namespace

// Hands out the literal itself, so the caller must not free it.
const char* overviewHelp() {
    return kOverview;
}

// Scans the table row by row, and builds it when this is the first use. The result points into the
// table's own string: the caller may keep it but not free it. An empty name matches no row and
// gives nullptr as well.
const char* commandHelp(const std::string& command) {
    for (const CommandHelp& entry : commandHelps())
        if (command == entry.command) return entry.help.c_str();
    return nullptr;
}

// Prints and leaves the exit to the caller, who gets the status back. Standard output stays
// untouched, which matters because with --device - it is the line. For command "send" and message
// "no file" it prints "serialxfer send: no file", the two usage lines of send, and the hint to try
// 'serialxfer send --help'.
int reportUsageError(const std::string& command, const std::string& message) {
    // With an empty command the prefix is the program's name alone, without a space after it.
    std::string prefix = command.empty() ? "serialxfer" : "serialxfer " + command;
    // The message is an argument and not the format, so a percent sign in a word the user typed is
    // printed as it is.
    std::fprintf(stderr, "%s: %s\n", prefix.c_str(), message.c_str());
    // An unknown command gives nullptr here too, although the prefix still names it: "foo" is
    // reported as "serialxfer foo: ..." and then pointed to the general help, as there is no help
    // for foo to offer.
    const char* help = command.empty() ? nullptr : commandHelp(command);
    if (help != nullptr) {
        // The usage lines are the help's first paragraph.
        const char* end = std::strstr(help, "\n\n");
        // The end pointer stands at the first of the two newlines, so its distance from the start
        // is the paragraph's length without a line end, and the format adds one. The precision of
        // %.*s has to be an int, hence the cast. A help without a blank line would be printed
        // whole.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(end ? end - help : std::strlen(help)),
                     help);
        std::fprintf(stderr, "Try '%s --help' for more.\n", prefix.c_str());
    } else {
        std::fprintf(stderr, "Try 'serialxfer --help' for more.\n");
    }
    // Both branches come here, so an unknown command and a bad option of a known one give the same
    // status.
    return kExitUsage;
}

}  // namespace cli
