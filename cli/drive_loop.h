/* SPDX-License-Identifier: MIT */
// The one loop that drives every line transfer of a run, one line or many,
// in one thread: it steps the transfers that moved, whose ports brought
// characters or whose wake-up time has come, and otherwise sleeps in
// WaitPortsReady until one of those happens. Ctrl-C ends every transfer.
#pragma once

#include <functional>
#include <vector>

#include "cli/line_transfer.h"

namespace cli {

// Drives lines until each is done. eachRound (when given) is called after
// every round of steps. Returns the signal that interrupted the run (every
// line that was still running has been told through interrupt()), or 0.
int driveLines(const std::vector<LineTransfer*>& lines,
               const std::function<void()>& eachRound = nullptr);

}  // namespace cli
