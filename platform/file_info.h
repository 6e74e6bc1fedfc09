/* SPDX-License-Identifier: MIT */
// What a protocol needs to know and set about a whole file besides its
// contents: its size, modification time and mode, opening an existing file
// for writing without cutting it (to continue an interrupted transfer), and
// setting the modification time of a received file.
#pragma once

#include <cstdint>

namespace platform {

struct FileInfo {
    int64_t size;      // bytes
    int64_t modified;  // seconds since 1970-01-01 00:00 UTC
    uint32_t mode;     // POSIX mode bits (file type and permissions); 0 when unknown
};

// Fills info for a regular file at path. False when there is none.
bool fileInfo(const char* path, FileInfo& info);

// Opens an existing file for writing at its start, without truncating it.
// A handle above 0, or -1.
int32_t fileOpenWrite(const char* path);

// Sets the modification time of the file at path. False when it cannot.
bool setFileModified(const char* path, int64_t seconds);

// Sets the permission bits (0777) of the file at path where the system has
// them; elsewhere does nothing. False when it cannot.
bool setFilePermissions(const char* path, uint32_t permissions);

// The process's file creation mask (umask): permission bits a file it
// creates does not get. 0 where the system has none.
uint32_t fileCreationMask();

}  // namespace platform
