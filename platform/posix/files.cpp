// SPDX-License-Identifier: MIT
// POSIX files behind the handle-based file calls of platform.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/descriptor_handle.h"
#include "platform/system_services.h"

namespace platform {

int32_t handleFrom(int fd) {
    if (fd < 0) return -1;
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        return moved < 0 ? -1 : moved;
    }
    return fd;
}

// Files are opened without blocking: open() of a FIFO that has no writer, or
// of a tty waiting for carrier, would otherwise hold the caller's loop, and
// reading them would too. Only regular files are read; a directory, FIFO,
// socket or device has no length to announce and may never end.
int32_t fileOpenRead(const char* path) {
    if (path == nullptr) return -1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return handleFrom(fd);
}

// A regular file is created or emptied. A character device such as /dev/null
// is also taken, with its writes non-blocking: one that cannot take the bytes
// at once fails instead of waiting. A FIFO with no reader fails to open;
// other kinds are refused.
int32_t fileCreate(const char* path) {
    if (path == nullptr) return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat status {};
    bool usable = fstat(fd, &status) == 0 &&
                  ((S_ISREG(status.st_mode) && ftruncate(fd, 0) == 0) || S_ISCHR(status.st_mode));
    if (!usable) {
        close(fd);
        return -1;
    }
    return handleFrom(fd);
}

int32_t systemFileRead(int32_t handle, void* buffer, int32_t count) {
    if (handle <= 0 || buffer == nullptr || count < 0) return -1;
    int32_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = read(handle, bytes + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t systemFileWrite(int32_t handle, const void* buffer, int32_t count) {
    if (handle <= 0 || buffer == nullptr || count < 0) return -1;
    int32_t total = 0;
    auto* bytes = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = write(handle, bytes + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int64_t systemFileSeek(int32_t handle, int64_t offset, SeekFrom from) {
    if (handle <= 0) return -1;
    int whence = from == SeekFrom::Start     ? SEEK_SET
                 : from == SeekFrom::Current ? SEEK_CUR
                                             : SEEK_END;
    off_t result = lseek(handle, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int32_t systemFileClose(int32_t handle) {
    if (handle <= 0) return -1;
    return close(handle) == 0 ? 0 : -1;
}

char directorySeparator() {
    return '/';
}

bool deviceNamesReserved() {
    return false;
}

}  // namespace platform
