/* SPDX-License-Identifier: MIT */
// The file-system services the tool needs beyond the libraries' own file
// calls, one implementation per system (posix/files.cpp, win32/files.cpp).
// Paths are UTF-8 texts on both systems. A call that fails leaves the reason
// for lastErrorText().
#pragma once

#include <string>
#include <vector>

namespace cli {
namespace os {

enum class FileKind { Missing, Regular, Directory, CharacterDevice, Other };

struct FileInfo {
    FileKind kind = FileKind::Missing;
    long long size = -1;
};

// What path names; a symbolic link is followed unless followLinks is false.
FileInfo fileInfo(const std::string& path, bool followLinks = true);

// The reason the last failed call of this file gave, as a readable text.
std::string lastErrorText();

// The directory for temporary files: TMPDIR (or /tmp) here, the user's
// temporary directory on Windows; a candidate longer than maxLength is passed
// over.
std::string temporaryBase(size_t maxLength);
// Makes a new private directory named prefix plus six unique characters.
// Returns its path, or an empty text.
std::string makeUniqueDirectory(const std::string& prefix);
bool makeDirectory(const std::string& path);
bool removeDirectory(const std::string& path);
bool removeFile(const std::string& path);
// The names in a directory, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

// Moves from to to, replacing what is there.
bool moveReplacing(const std::string& from, const std::string& to);
// Moves from to to only when to does not exist; taken is set when it did.
// Also on file systems without hard links (FAT, exFAT, some FUSE mounts).
bool moveIfFree(const std::string& from, const std::string& to, bool& taken);
// The permission bits of path (0 when they cannot be read).
unsigned permissionsOf(const std::string& path);
// Gives path the permission bits mode less the user's umask, never with the
// set-user-ID, set-group-ID or sticky bit. Does nothing on Windows.
bool setPermissionsUnderUmask(const std::string& path, unsigned mode);
// Presents the file at target also under linkPath, for the library to read:
// a symbolic link here, a hard link (or a copy) on Windows.
bool presentFileAs(const std::string& target, const std::string& linkPath);

// Absolute paths and the working directory.
bool isAbsolutePath(const std::string& path);
std::string currentDirectory();
bool changeDirectory(const std::string& path);
// The absolute path of an existing file, links resolved; empty on failure.
std::string resolvedPath(const std::string& path);
// The characters that end a directory in a path: "/" here, "/\\:" on Windows.
const char* pathSeparators();

// True where received names must also be valid Windows names (on Windows).
bool namesFollowWindowsRules();

}  // namespace os
}  // namespace cli
