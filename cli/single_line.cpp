// SPDX-License-Identifier: MIT
#include "cli/single_line.h"

namespace cli {

std::string singleLineFrame(const std::vector<std::string>& parts, int width,
                            size_t& previousLength) {
    // The last column stays free: writing it makes some consoles wrap.
    size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
    // Whole parts while they fit; the first one always, cut if need be.
    std::string line;
    for (const std::string& part : parts) {
        std::string longer = line.empty() ? part : line + " | " + part;
        if (!line.empty() && longer.size() > room) break;
        line = longer;
    }
    if (line.size() > room) line.resize(room);
    size_t drawn = line.size();
    if (drawn < previousLength) line += std::string(previousLength - drawn, ' ');
    previousLength = drawn;
    return "\r" + line;
}

std::string singleLineErase(size_t& previousLength) {
    std::string text = "\r" + std::string(previousLength, ' ') + "\r";
    previousLength = 0;
    return text;
}

}  // namespace cli
