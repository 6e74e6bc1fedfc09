// SPDX-License-Identifier: MIT
// File size, time and mode through stat, and setting the time with utimensat.
#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor_handle.h"

namespace platform {

bool fileInfo(const char* path, FileInfo& info) {
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    info.size = static_cast<int64_t>(st.st_size);
    info.modified = static_cast<int64_t>(st.st_mtime);
    info.mode = static_cast<uint32_t>(st.st_mode);
    return true;
}

int32_t fileOpenWrite(const char* path) {
    if (path == nullptr) return -1;
    return handleFrom(open(path, O_WRONLY | O_CLOEXEC));
}

bool setFileModified(const char* path, int64_t seconds) {
    if (path == nullptr) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool setFilePermissions(const char* path, uint32_t permissions) {
    if (path == nullptr) return false;
    return chmod(path, static_cast<mode_t>(permissions & 0777)) == 0;
}

uint32_t fileCreationMask() {
    // umask can only be read by setting it: put it straight back.
    mode_t mask = umask(022);
    umask(mask);
    return static_cast<uint32_t>(mask);
}

}  // namespace platform
