// SPDX-License-Identifier: MIT
#include "cli/terminal/terminal_keys.h"

#include <cctype>
#include <cstdio>

#include "cli/cli_error.h"
#include "cli/options.h"

namespace cli {
namespace {

// Sorts typed bytes into text for the line and command keys, and rewrites CR and LF in either
// direction. KeySplitter finds the key that follows the escape key, and commandForKey looks it up
// in a table; the splitter's state lasts between calls, so the two keys may arrive in separate
// reads. Keys are handled as byte values: ctrl keeps the low five bits, so 'x' (0x78) becomes
// 0x18. Parsing, naming and stepping the newline mappings share one table, whose order is the
// order of the steps.
constexpr int ctrl(char letter) {
    return letter & 0x1F;
}

struct CommandKey {
    int key;
    TerminalCommand command;
};

// Case counts: 'b' sends a BREAK while 'B' changes the baud rate. The Ctrl- entries are control
// bytes, so ctrl('h') is 8, which is also the Backspace byte.
constexpr CommandKey kCommandKeys[] = {
    {'q', TerminalCommand::Quit},
    {'x', TerminalCommand::Quit},
    {ctrl('x'), TerminalCommand::Quit},
    {ctrl('q'), TerminalCommand::Quit},
    {'s', TerminalCommand::SendFiles},
    {ctrl('s'), TerminalCommand::SendFiles},
    {'r', TerminalCommand::ReceiveFiles},
    {ctrl('r'), TerminalCommand::ReceiveFiles},
    {'t', TerminalCommand::SendText},
    {'b', TerminalCommand::SendBreak},
    {ctrl('\\'), TerminalCommand::SendBreak},
    {'e', TerminalCommand::ToggleEcho},
    {ctrl('c'), TerminalCommand::ToggleEcho},
    {'i', TerminalCommand::CycleInputMap},
    {'o', TerminalCommand::CycleOutputMap},
    {'B', TerminalCommand::ChangeBaud},
    {ctrl('b'), TerminalCommand::ChangeBaud},
    {'f', TerminalCommand::ToggleLog},
    {'L', TerminalCommand::ShowStatus},
    {'v', TerminalCommand::ShowStatus},
    {ctrl('v'), TerminalCommand::ShowStatus},
    {'h', TerminalCommand::Help},
    {'?', TerminalCommand::Help},
    {ctrl('h'), TerminalCommand::Help},
    {ctrl('k'), TerminalCommand::Help},
};

struct MapName {
    NewlineMap map;
    const char* name;
};

constexpr MapName kMapNames[] = {
    {NewlineMap::None, "none"},       {NewlineMap::CrToLf, "crlf"},
    {NewlineMap::CrToCrLf, "crcrlf"}, {NewlineMap::LfToCr, "lfcr"},
    {NewlineMap::LfToCrLf, "lfcrlf"}, {NewlineMap::DropCr, "igncr"},
    {NewlineMap::DropLf, "ignlf"},
};

}  // namespace

int parseEscapeKey(const std::string& text) {
    // A bare letter means its Ctrl- form in either case: t and T both give 20. The cast is needed
    // because isalpha is undefined for most negative values.
    if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) return ctrl(text[0]);
    if (text.size() == 3 && (text[0] == 'C' || text[0] == 'c') && text[1] == '-')
        return parseCharacter(std::string("^") + text[2], "--escape", false);
    return parseCharacter(text, "--escape", false);
}

std::string keyName(int key) {
    char text[16];
    // Adding 64 undoes ctrl: 20 becomes 84, which is 'T'.
    if (key < 32)
        std::snprintf(text, sizeof text, "Ctrl-%c", key + 64);
    else if (key == 127)
        std::snprintf(text, sizeof text, "Ctrl-?");
    else
        std::snprintf(text, sizeof text, "'%c'", key);
    return text;
}

TerminalCommand commandForKey(int key) {
    for (const CommandKey& entry : kCommandKeys)
        if (entry.key == key) return entry.command;
    return TerminalCommand::None;
}

const char* commandKeysHelp() {
    return "  q, x, C-x  quit\n"
           "  s, C-s     send files (ZMODEM, YMODEM or XMODEM)\n"
           "  r, C-r     receive files into a directory\n"
           "  t          send a text file, paced\n"
           "  b, C-\\     send BREAK\n"
           "  e, C-c     local echo on or off\n"
           "  i          step the mapping of CR and LF coming from the line\n"
           "  o          step the mapping of CR and LF going to the line\n"
           "  B, C-b     change the baud rate\n"
           "  f          start or stop logging the session to a file\n"
           "  L, v, C-v  show the line's status\n"
           "  h, ?, C-h  this help\n"
           "  the escape key again: send it\n";
}

// With escape key 20, the bytes a, b, 20, s, c give two pieces: "ab" with command 's', then "c"
// with -1. A command closes its piece and opens a new one, which keeps text and commands in the
// order typed.
std::vector<KeySplitter::Piece> KeySplitter::split(const std::string& bytes) {
    std::vector<Piece> pieces(1);
    for (char c : bytes) {
        int key = static_cast<unsigned char>(c);
        if (afterEscape_) {
            afterEscape_ = false;
            if (key == escape_) {
                pieces.back().toLine += c;
            } else {
                pieces.back().commandKey = key;
                pieces.emplace_back();
            }
        } else if (key == escape_) {
            afterEscape_ = true;
        } else {
            pieces.back().toLine += c;
        }
    }
    // Drops a last piece with nothing in it, so empty input or a lone escape key gives no pieces
    // at all.
    if (pieces.back().toLine.empty() && pieces.back().commandKey < 0) pieces.pop_back();
    return pieces;
}

NewlineMap parseNewlineMap(const std::string& text) {
    for (const MapName& entry : kMapNames)
        if (text == entry.name) return entry.map;
    throw UsageError(
        "a newline mapping is one of none, crlf, crcrlf, lfcr, lfcrlf, igncr, "
        "ignlf, not '" +
        text + "'");
}

const char* newlineMapName(NewlineMap map) {
    for (const MapName& entry : kMapNames)
        if (entry.map == map) return entry.name;
    return "none";
}

NewlineMap nextNewlineMap(NewlineMap map) {
    constexpr std::size_t kCount = sizeof kMapNames / sizeof kMapNames[0];
    // The last entry, index 6, wraps to (6 + 1) % 7 = 0, which is none.
    for (std::size_t i = 0; i < kCount; ++i)
        if (kMapNames[i].map == map) return kMapNames[(i + 1) % kCount].map;
    return NewlineMap::None;
}

// Each byte is mapped alone with nothing remembered between calls, so it does not matter where a
// read cuts the stream. Under CrToCrLf, a CR b becomes a CR LF b.
std::string applyNewlineMap(const std::string& bytes, NewlineMap map) {
    if (map == NewlineMap::None) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        if (c == '\r') {
            if (map == NewlineMap::CrToLf) c = '\n';
            if (map == NewlineMap::CrToCrLf) out += '\r', c = '\n';
            if (map == NewlineMap::DropCr) continue;
        } else if (c == '\n') {
            if (map == NewlineMap::LfToCr) c = '\r';
            if (map == NewlineMap::LfToCrLf) out += '\r';
            if (map == NewlineMap::DropLf) continue;
        }
        out += c;
    }
    return out;
}

}  // namespace cli
