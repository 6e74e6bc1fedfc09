// File handles of the POSIX platform layer are descriptors.
#include <fcntl.h>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace testsupport {

int32_t openSpareHandle() {
    return platform::fileOpenRead("/dev/null");
}

bool fileHandleIsOpen(int32_t handle) {
    return handle > 0 && fcntl(handle, F_GETFD) != -1;
}

}  // namespace testsupport
