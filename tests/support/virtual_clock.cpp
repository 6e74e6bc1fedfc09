// SPDX-License-Identifier: MIT
#include "tests/support/virtual_clock.h"

#include <algorithm>

namespace testsupport {

// Installs the clock as the platform's clock source for exactly its own lifetime, and records the
// length of each sleep even when sleeping leaves the time unchanged.
VirtualClock::VirtualClock(uint32_t startTick) : now_(startTick) {
    platform::setClockSource(this);
}

VirtualClock::~VirtualClock() {
    platform::setClockSource(nullptr);
}

void VirtualClock::sleep(uint32_t ms) {
    sleeps_.push_back(ms);
    if (sleepAdvances_) now_ += ms;
}

int VirtualClock::zeroSleeps() const {
    return static_cast<int>(std::count(sleeps_.begin(), sleeps_.end(), 0u));
}

}  // namespace testsupport
