// SPDX-License-Identifier: MIT
// File handles of the Windows platform layer are kernel handles.
#include <windows.h>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace testsupport {

int32_t openSpareHandle() {
    return platform::fileCreate("NUL");
}

bool fileHandleIsOpen(int32_t handle) {
    DWORD flags = 0;
    return handle > 0 && GetHandleInformation(LongToHandle(handle), &flags) != FALSE;
}

int openHandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

bool filesOpenForReadingCanBeResized() {
    return false;
}

}  // namespace testsupport
