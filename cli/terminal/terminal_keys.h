/* SPDX-License-Identifier: MIT */
// What the terminal makes of the keys typed: ordinary keys go to the line,
// the escape key announces a command key, and the escape key typed twice is
// sent itself. Also the CR/LF mappings applied to either direction.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Reads an escape key given as a letter (t: Ctrl-T), C-t, ^T or a number.
// Throws UsageError otherwise.
int parseEscapeKey(const std::string& text);
// The key as a user reads it: "Ctrl-T", "'#'".
std::string keyName(int key);

enum class TerminalCommand {
    None,
    Quit,
    SendFiles,
    ReceiveFiles,
    SendText,
    SendBreak,
    ToggleEcho,
    CycleInputMap,
    CycleOutputMap,
    ChangeBaud,
    ToggleLog,
    ShowStatus,
    Help,
};

// The command a key names after the escape key: letters as tio and picocom
// users know them, the Ctrl- forms too.
TerminalCommand commandForKey(int key);
// The command keys and what they do, one line each, for the help screen.
const char* commandKeysHelp();

// Splits typed bytes into what goes to the line and the command keys.
class KeySplitter {
  public:
    explicit KeySplitter(int escapeKey) : escape_(escapeKey) {}
    struct Piece {
        std::string toLine;   // bytes to send before the command
        int commandKey = -1;  // the key typed after the escape key, or -1
    };
    // The pieces of bytes, in order; an escape key at the very end is kept
    // until the next call.
    std::vector<Piece> split(const std::string& bytes);
    bool waitingForCommand() const { return afterEscape_; }

  private:
    int escape_;
    bool afterEscape_ = false;
};

// A newline mapping, in the names picocom uses for --imap and --omap.
enum class NewlineMap { None, CrToLf, CrToCrLf, LfToCr, LfToCrLf, DropCr, DropLf };

NewlineMap parseNewlineMap(const std::string& text);  // throws UsageError
const char* newlineMapName(NewlineMap map);
// The next mapping a command key steps to: none, then each one, then none.
NewlineMap nextNewlineMap(NewlineMap map);
std::string applyNewlineMap(const std::string& bytes, NewlineMap map);

}  // namespace cli
