/* SPDX-License-Identifier: MIT */
// The command line as UTF-8 words, the program's name left out.
#pragma once

#include <string>
#include <vector>

namespace cli {
namespace os {

// The words after the program's name: argv here; on Windows the console's
// wide command line, so that any name typed there arrives intact.
std::vector<std::string> commandWords(int argc, char** argv);

}  // namespace os
}  // namespace cli
