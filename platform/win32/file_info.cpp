// SPDX-License-Identifier: MIT
// File size, time and mode through the file attribute calls, and setting the
// time with SetFileTime.
#include "platform/file_info.h"

#include <windows.h>

#include "platform/win32/file_handle.h"

namespace platform {
namespace {

// FILETIME counts 100 ns from 1601-01-01; the line counts seconds from 1970.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr uint32_t kRegularFileMode = 0100644;

}  // namespace

bool fileInfo(const char* path, FileInfo& info) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
    info.modified = ticks / kTicksPerSecond - kEpochDifferenceSeconds;
    info.mode = kRegularFileMode;
    return true;
}

int32_t fileOpenWrite(const char* path) {
    if (path == nullptr) return -1;
    return handleFrom(_lopen(path, OF_WRITE | OF_SHARE_DENY_WRITE));
}

bool setFileModified(const char* path, int64_t seconds) {
    if (path == nullptr) return false;
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    int64_t ticks = (seconds + kEpochDifferenceSeconds) * kTicksPerSecond;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    return ok != 0;
}

bool setFilePermissions(const char* path, uint32_t) {
    // Windows files have no POSIX permission bits to set.
    return path != nullptr;
}

uint32_t fileCreationMask() {
    return 0;
}

}  // namespace platform
