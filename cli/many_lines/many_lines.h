/* SPDX-License-Identifier: MIT */
// serialxfer send / receive on more than one line (--device given again, or
// --devices FILE): one transfer per line in this one thread, a directory per
// line for what arrives, a summary table (or --json) at the end.
#pragma once

#include "cli/commands.h"

namespace cli {

// Runs the transfer on every line named in words. Returns 0 when every line
// succeeded, kExitSomeLinesFailed when one or more failed, 128 + the signal
// when interrupted.
int runManyLines(const Args& words, bool receiving);

}  // namespace cli
