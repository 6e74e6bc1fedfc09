/* SPDX-License-Identifier: MIT */
// Texts for the application: the per-port message ring, the diagnostic log
// that copies every text with a time stamp, and the report macros that format
// a text straight into its ring slot.
#pragma once

#include <cstdint>

#include "block_transfer/port_transfer.h"
#include "platform/platform.h"
#include "transfer_common/diagnostic_log.h"
#include "transfer_common/message_ring.h"

namespace bkt {

// Hands out the port's next ring slot and advances the write index. The
// writer never looks at the read index: when 19 texts wait, the next one
// makes the ring read as empty.
inline char* nextMessageSlot(PortTransfer& record) {
    return xfer::nextRingSlot(record.messages, record.msgWrite);
}

// Appends a time-stamped line with text to the diagnostic log, if one is open.
void writeLogLine(const char* text);
using xfer::formatTimeStamp;
// Creates the log at path (closing one already open) and writes its first
// line. Returns the handle, or -1 when it cannot be created.
int32_t openDiagnosticLog(const char* path);
void closeDiagnosticLog();
// The open log's handle, or -1.
int32_t diagnosticLogHandle();

// Reports the first five bytes of the packet buffer.
void logPacketData(int32_t port, PortTransfer& record);

}  // namespace bkt

// Formats a text into the record's next message slot (cut at the slot) and
// copies it to the log. A macro so that the compiler checks each format
// against its arguments.
#define BKT_REPORT(record, ...)                                             \
    do {                                                                    \
        char* bktSlot_ = ::bkt::nextMessageSlot(record);                    \
        ::platform::formatText(bktSlot_, ::bkt::kMessageSize, __VA_ARGS__); \
        ::bkt::writeLogLine(bktSlot_);                                      \
    } while (0)

// The same, only when the debug level is at least level.
#define BKT_REPORT_AT(level, record, ...)                                           \
    do {                                                                            \
        if (::bkt::settings.debugLevel >= (level)) BKT_REPORT(record, __VA_ARGS__); \
    } while (0)
