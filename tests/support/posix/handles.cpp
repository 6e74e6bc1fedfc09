// SPDX-License-Identifier: MIT
// File handles of the POSIX platform layer are descriptors.
#include <fcntl.h>

#include <filesystem>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace testsupport {

int32_t openSpareHandle() {
    return platform::fileCreate("/dev/null");
}

bool fileHandleIsOpen(int32_t handle) {
    return handle > 0 && fcntl(handle, F_GETFD) != -1;
}

// Linux lists the descriptors of the process in /proc/self/fd.
int openHandleCount() {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
         it != std::filesystem::directory_iterator(); ++it) {
        ++n;
    }
    return n;
}

bool filesOpenForReadingCanBeResized() {
    return true;
}

}  // namespace testsupport
