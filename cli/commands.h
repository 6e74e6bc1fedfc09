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

}  // namespace cli
