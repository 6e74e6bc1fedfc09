// The diagnostic log and the packet dump.
#include "block_transfer/reporting.h"

#include <cstring>

namespace bkt {
namespace {

int32_t logHandle = -1;

constexpr std::size_t kStampChars = 13;

}  // namespace

int32_t diagnosticLogHandle() {
    return logHandle;
}

void formatTimeStamp(char* buffer) {
    platform::LocalTime t = platform::localTime();
    platform::formatText(buffer, kStampChars + 1, "%2d:%2d:%2d.%3d ", t.hour, t.minute, t.second,
                         t.millisecond);
    // Blanks of the padded fields become zeros; the separating blank stays.
    for (std::size_t i = 0; i + 1 < kStampChars && buffer[i] != '\0'; ++i) {
        if (buffer[i] == ' ') buffer[i] = '0';
    }
}

void writeLogLine(const char* text) {
    if (logHandle <= 0) return;
    char stamp[kStampChars + 1];
    formatTimeStamp(stamp);
    // Three unbuffered writes, results ignored: a lost log line changes nothing.
    platform::fileWrite(logHandle, stamp, static_cast<int32_t>(std::strlen(stamp)));
    platform::fileWrite(logHandle, text, static_cast<int32_t>(std::strlen(text)));
    platform::fileWrite(logHandle, "\r\n", 2);
}

int32_t openDiagnosticLog(const char* path) {
    // One log for the library: a new one replaces the one open.
    closeDiagnosticLog();
    if (path == nullptr) return -1;
    int32_t handle = platform::fileCreate(path);
    if (handle <= 0) return -1;
    logHandle = handle;
    char firstLine[32];
    int32_t n = platform::formatText(firstLine, sizeof firstLine, "DebugLevel = %d\n",
                                     static_cast<int>(settings.debugLevel));
    platform::fileWrite(logHandle, firstLine, n);
    return logHandle;
}

void closeDiagnosticLog() {
    if (logHandle <= 0) return;
    platform::fileClose(logHandle);
    logHandle = -1;
}

void logPacketData(int32_t port, PortTransfer& record) {
    const uint8_t* b = record.packetBuffer;
    BKT_REPORT(record, "COM%d: Data P%1d = [%x %x %x %x %x ...]", static_cast<int>(port + 1),
               static_cast<int>(record.packetNumber), static_cast<unsigned>(b[0]),
               static_cast<unsigned>(b[1]), static_cast<unsigned>(b[2]),
               static_cast<unsigned>(b[3]), static_cast<unsigned>(b[4]));
}

}  // namespace bkt
