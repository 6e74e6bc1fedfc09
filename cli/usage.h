/* SPDX-License-Identifier: MIT */
// The help texts: the overview, each command's --help, and the short form
// printed with a usage error.
#pragma once

#include <string>

namespace cli {

const char* overviewHelp();
// The full help of a command; nullptr for an unknown command.
const char* commandHelp(const std::string& command);
// Prints "serialxfer COMMAND: message", the command's usage lines and a
// pointer to --help on stderr. Returns the usage exit status (2).
int reportUsageError(const std::string& command, const std::string& message);

}  // namespace cli
