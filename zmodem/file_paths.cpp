// SPDX-License-Identifier: MIT
// Paths of transfer files.
#include "zmodem/file_paths.h"

#include <cstring>

namespace zmt {

bool buildPath(char* path, std::size_t size, const char* directory, const char* name) {
    std::size_t dirLength = std::strlen(directory);
    std::size_t nameLength = std::strlen(name);
    // The 1 is for the terminator. No separator is put in, so directory must end in its own: "in/"
    // and "a.txt" take 3 + 5 + 1 = 9 bytes.
    if (dirLength + nameLength + 1 > size) {
        path[0] = '\0';
        return false;
    }
    std::memcpy(path, directory, dirLength);
    std::memcpy(path + dirLength, name, nameLength + 1);
    return true;
}

}  // namespace zmt
