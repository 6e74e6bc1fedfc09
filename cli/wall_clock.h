/* SPDX-License-Identifier: MIT */
// The tool's own view of time: a monotonic clock in seconds and a short
// sleep for the drive loops. The libraries keep their own ticks.
#pragma once

namespace cli {

double monotonicSeconds();
// Sleeps about ms milliseconds (a signal may end it early).
void sleepMilliseconds(int ms);
// Sleeps about us microseconds (a signal may end it early).
void sleepMicroseconds(int us);
// CPU time (user + system) this process has used so far, in seconds.
double processCpuSeconds();

}  // namespace cli
