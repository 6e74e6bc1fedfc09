/* SPDX-License-Identifier: MIT */
// The path of a transfer file: the port's directory followed by a name.
#pragma once

#include <cstddef>

namespace zmt {

// Puts directory and name together into path (size bytes). False, leaving
// path empty, when they do not fit: a cut path would name another file.
bool buildPath(char* path, std::size_t size, const char* directory, const char* name);

}  // namespace zmt
