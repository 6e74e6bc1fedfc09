// SPDX-License-Identifier: MIT
// Windows files behind the handle-based file calls of platform.h, on the
// 16-bit-compatible file calls. Their HFILE is a kernel handle in an int:
// never 0, and HFILE_ERROR (-1) on failure.
#include <windows.h>

#include "platform/platform.h"
#include "platform/system_services.h"
#include "platform/win32/file_handle.h"

namespace platform {

int32_t handleFrom(HFILE file) {
    return file > 0 ? static_cast<int32_t>(file) : -1;
}

namespace {

HANDLE kernelHandle(int32_t handle) {
    return LongToHandle(handle);
}

// Keeps file when it is of a kind the transfers can use without waiting, else
// closes it: -1.
int32_t keepIf(HFILE file, bool (*usable)(HANDLE)) {
    int32_t handle = handleFrom(file);
    if (handle < 0) return -1;
    if (usable(kernelHandle(handle))) return handle;
    _lclose(handle);
    return -1;
}

// Only a disk file has a length to send and reads that never wait for a peer.
bool diskFile(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

// A disk file, or a character device that is no serial port (NUL, the
// console): a COM port's writes wait for the line, a pipe's for its reader.
bool writableWithoutWaiting(HANDLE handle) {
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK) return true;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return type == FILE_TYPE_CHAR && GetCommState(handle, &dcb) == FALSE;
}

}  // namespace

int32_t fileOpenRead(const char* path) {
    if (path == nullptr) return -1;
    return keepIf(_lopen(path, OF_READ | OF_SHARE_DENY_WRITE), diskFile);
}

int32_t fileCreate(const char* path) {
    if (path == nullptr) return -1;
    return keepIf(_lcreat(path, 0), writableWithoutWaiting);
}

int32_t systemFileRead(int32_t handle, void* buffer, int32_t count) {
    if (handle <= 0 || buffer == nullptr || count < 0) return -1;
    UINT n = _lread(handle, buffer, static_cast<UINT>(count));
    return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int32_t>(n);
}

int32_t systemFileWrite(int32_t handle, const void* buffer, int32_t count) {
    if (handle <= 0 || buffer == nullptr || count < 0) return -1;
    // _lwrite with a count of 0 cuts the file at the current position: a
    // write of nothing must leave the file alone.
    if (count == 0) return 0;
    UINT n = _lwrite(handle, static_cast<LPCCH>(buffer), static_cast<UINT>(count));
    if (n == static_cast<UINT>(HFILE_ERROR) || n != static_cast<UINT>(count)) return -1;
    return static_cast<int32_t>(n);
}

// _llseek takes and answers a 32-bit LONG, which cannot tell a position past
// 2 GiB from an error; SetFilePointerEx on the same handle gives the whole
// 64-bit position.
int64_t systemFileSeek(int32_t handle, int64_t offset, SeekFrom from) {
    if (handle <= 0) return -1;
    DWORD method = from == SeekFrom::Start     ? FILE_BEGIN
                   : from == SeekFrom::Current ? FILE_CURRENT
                                               : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(kernelHandle(handle), distance, &position, method)) return -1;
    return static_cast<int64_t>(position.QuadPart);
}

int32_t systemFileClose(int32_t handle) {
    if (handle <= 0) return -1;
    return _lclose(handle) == 0 ? 0 : -1;
}

char directorySeparator() {
    return '\\';
}

bool deviceNamesReserved() {
    return true;
}

}  // namespace platform
