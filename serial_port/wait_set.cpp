// SPDX-License-Identifier: MIT
// The parts of WaitSet that are the same on every operating system.
#include "serial_port/wait_set.h"

#include <algorithm>

#include "platform/platform.h"

namespace plk {

void WaitSet::clear() {
    descriptors_.clear();
    handles_.clear();
    hasLookAgain_ = false;
}

bool WaitSet::broken(int fd) const {
    return std::find(brokenDescriptors_.begin(), brokenDescriptors_.end(), fd) !=
           brokenDescriptors_.end();
}

}  // namespace plk
