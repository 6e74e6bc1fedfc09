/* SPDX-License-Identifier: MIT */
// Human-readable sizes, rates, durations and control characters for the
// progress display, the summaries and the dialogue transcript.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

std::string formatBytes(int64_t bytes);         // "512 B", "1.5 KiB", "3.2 MiB"
std::string formatRate(double bytesPerSecond);  // "11.2 KiB/s"
std::string formatDuration(double seconds);     // "0:42", "1:02:03"
std::string formatSeconds(double seconds);      // "12.3 s"
// Shows control characters as <CR>, <LF>, <1A> and so on.
std::string visibleText(const std::string& raw);

}  // namespace cli
