/* SPDX-License-Identifier: MIT */
// Files for tests, the same on every platform: scratch directories, a file
// handle to hand to a library, and whether a handle is still open. Handles
// are those of platform/platform.h.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// Makes a new, empty directory under the system's temporary directory, named
// prefix plus a unique suffix; returns its path (no separator at the end), or
// an empty string when none can be made.
std::string makeTempDir(const std::string& prefix);

// The whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// dir, the platform's directory separator, then name.
std::string pathIn(const std::string& dir, const std::string& name);

// An open write handle on the null device, for a test to plant in a record so
// that it can check the library closes it; -1 on failure.
int32_t openSpareHandle();

// True while handle is an open file handle.
bool fileHandleIsOpen(int32_t handle);

// How many handles the process holds now (descriptors on POSIX, kernel
// handles of every kind on Windows). Two counts taken around an operation
// show whether it leaked one.
int openHandleCount();

// What the platform's files allow, for the few cases that cannot be made the
// same way everywhere: POSIX lets another handle cut a file that is open for
// reading; Windows (whose read handles deny writers) does not.
bool filesOpenForReadingCanBeResized();

}  // namespace testsupport
