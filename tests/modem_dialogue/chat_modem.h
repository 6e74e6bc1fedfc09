/* SPDX-License-Identifier: MIT */
// ppp's chat playing a modem on the far end of a pseudo-terminal pair: the
// test opens the slave by name through OpenPort, chat talks on the master.
// chat's -v log (on its stderr) goes to a file that the test can read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dlrtest {

class ChatModem {
  public:
    // chat's path, or empty when it is not installed.
    static std::string findChat();

    // Starts chat with the given arguments; throws std::runtime_error when
    // the pty pair or the process cannot be had.
    ChatModem(const std::string& chatPath, const std::vector<std::string>& arguments);
    // Kills chat by its process id if it still runs; closes both ends.
    ~ChatModem();
    ChatModem(const ChatModem&) = delete;
    ChatModem& operator=(const ChatModem&) = delete;

    // The slave's device name, for OpenPort.
    const std::string& device() const { return device_; }
    // chat's exit status once it has ended within ms, -1 if it still runs,
    // -2 when it ended by a signal.
    int waitExit(int ms);
    // What chat has logged so far.
    std::string log() const;

  private:
    int master_ = -1;
    int slave_ = -1;  // kept open so the line stays up while the port opens and closes
    std::string device_;
    std::string logPath_;
    pid_t pid_ = -1;
};

}  // namespace dlrtest
