/* SPDX-License-Identifier: MIT */
// The time limits of the block-transfer library, in milliseconds, as the
// tool has set them: what a driver loop must wake for while no character
// comes (see WakeSchedule).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"

namespace cli {

// From the settings of applyBlockSettings (the library's defaults where an
// option is absent) and the time unit in force.
std::vector<int64_t> blockTimeLimitsMs(const ParsedArgs& args);

}  // namespace cli
