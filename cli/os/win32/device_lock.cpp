// SPDX-License-Identifier: MIT
#include "cli/os/device_lock.h"

namespace cli {
namespace os {

// A Windows COM port opens only once: the system already refuses a second user.
std::string DeviceLock::take(const std::string&, int) {
    return "";
}

void DeviceLock::release() {
    lockFile_.clear();
}

void dropDeviceLockFileNow() {}

}  // namespace os
}  // namespace cli
