/* SPDX-License-Identifier: MIT */
// A library's diagnostic log: a file to which every text goes with a local
// time stamp and CR LF.
#pragma once

#include <cstdint>

namespace xfer {

// Fills buffer (at least 14 characters) with the local time as "hh:mm:ss.mmm ".
void formatTimeStamp(char* buffer);

class DiagnosticLog {
  public:
    // Creates the log at path (closing one already open) and writes its first
    // line, "DebugLevel = N". Returns the handle, or -1 when it cannot be created.
    int32_t open(const char* path, int32_t debugLevel);
    void close();
    // Appends a time-stamped line with text, if the log is open.
    void writeLine(const char* text) const;
    // The open log's handle, or -1.
    int32_t handle() const { return handle_; }

  private:
    int32_t handle_ = -1;
};

}  // namespace xfer
