/* SPDX-License-Identifier: MIT */
// The user's own terminal, opened as a PLK64 port on standard input and
// output: raw while the terminal runs (PLK64 puts its settings back when the
// port closes), and waited on together with the line in one WaitPorts.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class TerminalConsole {
  public:
    static constexpr int32_t kPort = 2;

    // Opens the console port; throws CliError (status 3) when standard input
    // and output cannot be used.
    TerminalConsole();
    ~TerminalConsole();
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Gives the terminal back as it was (for a program part that writes to
    // it as to any terminal), and takes it again raw.
    void suspend();
    void resume();

    // Writes every byte, waiting for room when the screen is slow.
    void write(const std::string& bytes);
    // A message of the terminal's own, on a line of its own.
    void say(const std::string& text);
    // The keys typed so far, or an empty text.
    std::string readKeys();
    // Asks for a line of text: backspace edits, Tab completes a path, Enter
    // ends it, Ctrl-U clears it, Ctrl-C or Escape gives up (returns false).
    // The line's characters wait in its queue meanwhile.
    bool prompt(const std::string& question, std::string& answer);

  private:
    void completePath(std::string& answer);
};

// The last word of text completed as far as the files in its directory agree.
// Returns what to add; candidates gets the names that match when more than
// one does.
std::string pathCompletion(const std::string& word, std::string* candidates);

}  // namespace cli
