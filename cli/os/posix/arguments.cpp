// SPDX-License-Identifier: MIT
#include "cli/os/arguments.h"

namespace cli {
namespace os {

std::vector<std::string> commandWords(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace os
}  // namespace cli
