/* SPDX-License-Identifier: MIT */
// What a descriptor looked like before a port took it over: its terminal
// settings (when it is a terminal) and its file status flags. A port puts
// both back when it is closed, so that a terminal, or a terminal program
// whose line the application was handed, finds its line as it left it.
#pragma once

#include <termios.h>

namespace plk {

class DescriptorState {
  public:
    // Records fd's settings and flags; false when the flags cannot be read.
    bool save(int fd);
    // Puts the recorded settings and flags back on the descriptor saved.
    void restore() const;
    bool isTerminal() const { return terminal_; }
    const termios& settings() const { return settings_; }

  private:
    int fd_ = -1;
    int flags_ = 0;
    bool terminal_ = false;
    termios settings_{};
};

}  // namespace plk
