// SPDX-License-Identifier: MIT
#include "cli/os/files.h"

#include <windows.h>

#include <cstdio>

#include "cli/os/win32/wide_text.h"

namespace cli {
namespace os {
namespace {

// Does the file work through the wide Windows API, with each path widened from UTF-8 on the way in
// and narrowed on the way out. Failures are noted in the one variable below, mostly by
// succeeded(), and lastErrorText() words the latest noted code, not the current GetLastError(). A
// later success does not reset it, so the text means something only right after a failure. The
// variable is shared by the whole process and has no lock.
DWORD gLastError = 0;

// Takes the result of a call made in its own argument list, so GetLastError() is read before the
// temporary wide strings of that expression are freed, which could change the code.
bool succeeded(BOOL ok) {
    if (!ok) gLastError = GetLastError();
    return ok != 0;
}

}  // namespace

// Links (reparse points) are reported as what they stand for: followLinks
// changes nothing here.
FileInfo fileInfo(const std::string& path, bool /*followLinks*/) {
    FileInfo result;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!succeeded(GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)))
        return result;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.kind = FileKind::Directory;
        result.size = 0;
    } else {
        result.kind = FileKind::Regular;
        // The size comes in two 32-bit halves; the high one is widened before the shift. High 1
        // and low 5 give 4294967301.
        result.size = static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    return result;
}

std::string lastErrorText() {
    wchar_t* text = nullptr;
    // The system allocates the text, so it is freed with LocalFree() below. IGNORE_INSERTS leaves
    // marks such as %1 as they are, since no arguments are passed for them.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, gLastError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(text) : "error " + std::to_string(gLastError);
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break; without them the text fits inside a
    // longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

std::string temporaryBase(size_t maxLength) {
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small, n is the size needed and not a length, so anything above
    // MAX_PATH is refused.
    std::string base = n > 0 && n <= MAX_PATH ? narrow(std::wstring(buffer, n)) : "";
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    // Checked after the trailing separators are gone: "C:\Temp\" counts as 7 characters and fits a
    // maxLength of 8.
    if (base.empty() || base.size() >= maxLength) base = ".";
    return base;
}

std::string makeUniqueDirectory(const std::string& prefix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The process id keeps two processes that start in the same clock tick from trying the same
    // names.
    unsigned long long seed =
        GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The high bits are used because the low bits of such a generator repeat after short
            // periods. The -1 leaves out the terminating NUL, so the index runs from 0 to 35.
            path += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        gLastError = GetLastError();
        // Only a taken name is worth another try; any other error would meet the next name too.
        if (gLastError != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

bool makeDirectory(const std::string& path) {
    return succeeded(CreateDirectoryW(widen(path).c_str(), nullptr));
}

bool removeDirectory(const std::string& path) {
    return succeeded(RemoveDirectoryW(widen(path).c_str()));
}

bool removeFile(const std::string& path) {
    return succeeded(DeleteFileW(widen(path).c_str()));
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    // The pattern matches every entry. A failure here gives an empty list and leaves gLastError as
    // it was.
    HANDLE find = FindFirstFileW(widen(path + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = narrow(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

bool moveReplacing(const std::string& from, const std::string& to) {
    return succeeded(MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
}

bool moveIfFree(const std::string& from, const std::string& to, bool& taken) {
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
    taken = false;
    // COPY_ALLOWED lets the move cross volumes, as a copy followed by a delete.
    if (succeeded(MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_COPY_ALLOWED)))
        return true;
    taken = gLastError == ERROR_ALREADY_EXISTS || gLastError == ERROR_FILE_EXISTS;
    return false;
}

unsigned permissionsOf(const std::string& path) {
    // Windows keeps no POSIX permission bits: the file's ACL governs it.
    return fileInfo(path).kind == FileKind::Missing ? 0 : 0600;
}

bool setPermissionsUnderUmask(const std::string&, unsigned) {
    // There are no mode bits to set, so this reports success.
    return true;
}

bool presentFileAs(const std::string& target, const std::string& linkPath) {
    // Symbolic links need a privilege most users lack; a hard link does not,
    // but works only on one volume. Elsewhere the file is copied.
    if (CreateHardLinkW(widen(linkPath).c_str(), widen(target).c_str(), nullptr)) return true;
    // TRUE makes the copy fail when linkPath exists, as the hard link does. A copy does not follow
    // later changes to the target.
    return succeeded(CopyFileW(widen(target).c_str(), widen(linkPath).c_str(), TRUE));
}

bool isAbsolutePath(const std::string& path) {
    if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
        (path[1] == '\\' || path[1] == '/'))
        return true;  // \\server\share and \\.\device
    // "C:\x" is absolute; "C:x" depends on the current directory of that drive, and "\x" on the
    // current drive, so both give false.
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string currentDirectory() {
    wchar_t buffer[32768];
    DWORD n = GetCurrentDirectoryW(32768, buffer);
    if (n == 0 || n >= 32768) {
        gLastError = GetLastError();
        return "";
    }
    return narrow(std::wstring(buffer, n));
}

bool changeDirectory(const std::string& path) {
    return succeeded(SetCurrentDirectoryW(widen(path).c_str()));
}

std::string resolvedPath(const std::string& path) {
    // GetFullPathNameW() works on the text alone and accepts names that do not exist, so existence
    // is checked first. Links in the path are not followed.
    if (fileInfo(path).kind == FileKind::Missing) return "";
    wchar_t buffer[32768];
    DWORD n = GetFullPathNameW(widen(path).c_str(), 32768, buffer, nullptr);
    if (n == 0 || n >= 32768) {
        gLastError = GetLastError();
        return "";
    }
    return narrow(std::wstring(buffer, n));
}

const char* pathSeparators() {
    return "/\\:";
}

bool namesFollowWindowsRules() {
    return true;
}

}  // namespace os
}  // namespace cli
