/* SPDX-License-Identifier: MIT */
// The one line the terminal shows while a transfer runs: file, percent, rate
// and time left, redrawn in place; Ctrl-C or Ctrl-X on the keyboard cancels.
#pragma once

#include <chrono>
#include <string>

#include "cli/terminal/terminal_console.h"
#include "cli/zmodem/zmodem_command.h"

namespace cli {

class TransferStatusLine {
  public:
    TransferStatusLine(TerminalConsole& console, bool receiving);
    // Redraws now and then; Cancel when the user asked for it, Finished when
    // a receiver has answered the sender's ZFIN.
    RoundAnswer update();
    // Clears the line and says how the transfer ended.
    void finish(int status, const std::string& error);

  private:
    TerminalConsole& console_;
    bool receiving_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
    std::string lastName_;
};

// The status text for a file: name, percent of size, rate and time left.
std::string transferStatusText(const std::string& name, long long position, long long size,
                               double seconds);

}  // namespace cli
