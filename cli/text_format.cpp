// SPDX-License-Identifier: MIT
#include "cli/text_format.h"

#include <cmath>
#include <cstdio>

namespace cli {

// Turns numbers and raw line bytes into short printable strings, from the arguments alone and with
// no shared state. A usable rate is cut to whole bytes and goes through the byte formatter, so
// sizes and rates change units at the same powers of 1024. Rates and durations outside their range
// become dashes instead of numbers.
std::string formatBytes(int64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    } else if (bytes < 1024LL * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    } else {
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / 1073741824.0);
    }
    return text;
}

std::string formatRate(double bytesPerSecond) {
    // Written as a negated comparison so that NaN gives a dash too; infinity has no value the
    // integer cast could hold.
    if (!(bytesPerSecond > 0.0) || std::isinf(bytesPerSecond)) return "-";
    return formatBytes(static_cast<int64_t>(bytesPerSecond)) + "/s";
}

std::string formatDuration(double seconds) {
    if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
    // Rounds to the nearest second before the split: 59.6 becomes 60 and prints as 1:00.
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string visibleText(const std::string& raw) {
    std::string shown;
    for (unsigned char c : raw) {
        if (c == '\r') {
            shown += "<CR>";
        } else if (c == '\n') {
            shown += "<LF>";
        } else if (c < 32 || c >= 127) {
            // A code takes four characters and the terminator.
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", c);
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace cli
