/* SPDX-License-Identifier: MIT */
// A terminal that a test drives as a user would: a tmux session on a server
// of its own, keys sent to it and its screen read back. The program in it is
// ended by its process id when the session is done.
#pragma once

#include <string>
#include <vector>

namespace clitest {

class TmuxSession {
  public:
    // Starts command (run by the shell) in a columns x rows terminal in workDir.
    TmuxSession(const std::string& command, int columns, int rows, const std::string& workDir);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool ok() const { return panePid_ > 0; }
    // Sends keys as `tmux send-keys` takes them ("C-a", "Enter", plain text).
    void sendKeys(const std::vector<std::string>& keys);
    // Types text literally.
    void type(const std::string& text);
    // The visible screen, one line per row; joined: a line that the terminal
    // wrapped comes back as one.
    std::string screen(bool joined = false) const;
    // Waits up to seconds until the screen contains text; returns the screen.
    std::string waitForScreen(const std::string& text, double seconds) const;

  private:
    std::vector<std::string> tmux(const std::vector<std::string>& args) const;

    std::string socket_;
    std::string socketPath_;  // the server's socket file, removed at the end
    int panePid_ = -1;
};

}  // namespace clitest
