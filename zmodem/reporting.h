/* SPDX-License-Identifier: MIT */
// Texts for the application: the per-port message ring and the diagnostic
// log (shared pieces), and the report macros that format a text straight
// into its ring slot.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "transfer_common/diagnostic_log.h"
#include "transfer_common/message_ring.h"
#include "zmodem/zm_port.h"

namespace zmt {

extern xfer::DiagnosticLog diagnosticLog;

inline char* nextMessageSlot(ZmPort& record) {
    return xfer::nextRingSlot(record.messages, record.msgWrite);
}

}  // namespace zmt

#define ZMT_REPORT(record, ...)                                             \
    do {                                                                    \
        char* zmtSlot_ = ::zmt::nextMessageSlot(record);                    \
        ::platform::formatText(zmtSlot_, ::zmt::kMessageSize, __VA_ARGS__); \
        ::zmt::diagnosticLog.writeLine(zmtSlot_);                           \
    } while (0)

#define ZMT_REPORT_AT(level, record, ...)                                           \
    do {                                                                            \
        if (::zmt::settings.debugLevel >= (level)) ZMT_REPORT(record, __VA_ARGS__); \
    } while (0)
