/* SPDX-License-Identifier: MIT */
// serialxfer terminal: the console of the device on the line, with file
// transfers on an escape key and ZMODEM started by the far side.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/line.h"
#include "cli/terminal/terminal_autozmodem.h"
#include "cli/terminal/terminal_console.h"
#include "cli/terminal/terminal_keys.h"

namespace cli {

struct TerminalSettings {
    LineChoice line;
    int escapeKey = 0x14;  // Ctrl-T
    std::string receiveDir = ".";
    bool autoZmodem = true;
    bool reconnect = false;
    bool echo = false;
    NewlineMap inputMap = NewlineMap::None;   // from the line to the screen
    NewlineMap outputMap = NewlineMap::None;  // from the keys to the line
    std::string logPath;
};

class TerminalSession {
  public:
    explicit TerminalSession(const TerminalSettings& settings);
    ~TerminalSession();
    // Runs until the user quits, a signal comes or the line is lost (and not
    // waited for); returns the exit status.
    int run();

  private:
    enum class LineState { Fine, Lost };

    LineState pumpLine();
    void show(const std::string& bytes);
    void handleKeys(const std::string& keys);
    void sendToLine(const std::string& bytes);
    void runCommand(int key);
    void sendFiles(const std::string& why);
    void receiveFiles(const std::string& dir, const std::string& protocol);
    // XMODEM and YMODEM, through the send and receive commands' own code.
    void blockTransfer(bool receiving, std::vector<std::string> args);
    int transfer(bool receiving, const std::vector<std::string>& words);
    void changeBaud();
    void sendText();
    void startBreak();
    void endBreak();
    void toggleLog();
    void showStatus();
    bool openLine();
    // Opens the line and a watch on its device (for telling a hang-up).
    void attachLine();
    void detachLine();
    bool waitForLine();
    void closeLog();

    TerminalSettings settings_;
    // Opened after the line, which keeps its device's settings for a signal
    // handler: the console's are the ones to keep.
    std::unique_ptr<TerminalConsole> console_;
    std::unique_ptr<OpenLine> line_;
    int watch_ = -1;
    KeySplitter keys_;
    GreetingSpotter spotter_;
    std::FILE* log_ = nullptr;
    std::string lastFiles_;
    std::string lastTextFile_;
    std::string textPace_ = "0";
    std::string sendProtocol_ = "zmodem";
    std::string receiveProtocol_ = "zmodem";
    bool quit_ = false;
    double breakEndsAt_ = 0;    // monotonic seconds at which the BREAK being sent ends; 0: none
    bool skipOo_ = false;       // a receive just ended: a leading "OO" is the sender's
    bool moreWaiting_ = false;  // the last read filled its buffer: read again before sleeping
};

}  // namespace cli
