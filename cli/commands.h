/* SPDX-License-Identifier: MIT */
// The subcommands. Each takes the words after its name and returns the exit
// status; UsageError and CliError thrown from them are reported by main.
#pragma once

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

int runSend(const Args& args);
int runReceive(const Args& args);
int runTextSend(const Args& args);
int runTextCapture(const Args& args);
int runDial(const Args& args);
int runDemo(const Args& args);
int runTerminal(const Args& args);
// An XMODEM or YMODEM send or receive (the words as for send and receive,
// --device included) on port 0, which the caller has opened and keeps open.
int runBlockTransferOnOpenLine(const Args& words, bool receiving);
// A text send (the words as for text-send, --device included) on port 0,
// which the caller has opened and keeps open.
int runTextSendOnOpenLine(const Args& words);

}  // namespace cli
