// SPDX-License-Identifier: MIT
// The diagnostic log file.
#include "transfer_common/diagnostic_log.h"

#include <cstring>

#include "platform/platform.h"

namespace xfer {
namespace {

constexpr std::size_t kStampChars = 13;

}  // namespace

void formatTimeStamp(char* buffer) {
    platform::LocalTime t = platform::localTime();
    platform::formatText(buffer, kStampChars + 1, "%2d:%2d:%2d.%3d ", t.hour, t.minute, t.second,
                         t.millisecond);
    // Blanks of the padded fields become zeros; the separating blank stays.
    for (std::size_t i = 0; i + 1 < kStampChars && buffer[i] != '\0'; ++i) {
        if (buffer[i] == ' ') buffer[i] = '0';
    }
}

void DiagnosticLog::writeLine(const char* text) const {
    if (handle_ <= 0) return;
    char stamp[kStampChars + 1];
    formatTimeStamp(stamp);
    // Three unbuffered writes, results ignored: a lost log line changes nothing.
    platform::fileWrite(handle_, stamp, static_cast<int32_t>(std::strlen(stamp)));
    platform::fileWrite(handle_, text, static_cast<int32_t>(std::strlen(text)));
    platform::fileWrite(handle_, "\r\n", 2);
}

int32_t DiagnosticLog::open(const char* path, int32_t debugLevel) {
    // One log per library: a new one replaces the one open.
    close();
    if (path == nullptr) return -1;
    int32_t handle = platform::fileCreate(path);
    if (handle <= 0) return -1;
    handle_ = handle;
    char firstLine[32];
    int32_t n = platform::formatText(firstLine, sizeof firstLine, "DebugLevel = %d\n",
                                     static_cast<int>(debugLevel));
    platform::fileWrite(handle_, firstLine, n);
    return handle_;
}

void DiagnosticLog::close() {
    if (handle_ <= 0) return;
    platform::fileClose(handle_);
    handle_ = -1;
}

}  // namespace xfer
