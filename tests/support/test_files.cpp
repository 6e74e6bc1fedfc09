// SPDX-License-Identifier: MIT
#include "tests/support/test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace testsupport {

// Gives tests scratch directories, whole-file reads and joined paths, reporting failure as an
// empty string rather than an exception from the file system calls.
std::string makeTempDir(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return std::string();
    std::random_device entropy;
    std::mt19937 generator(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path dir = base / (prefix + std::to_string(generator() % 1000000000u));
        // The result is false both for a name already taken and for an error, so either one moves
        // on to another random suffix, up to 100 times.
        if (std::filesystem::create_directory(dir, error)) return dir.string();
    }
    return std::string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pathIn(const std::string& dir, const std::string& name) {
    return dir + platform::directorySeparator() + name;
}

}  // namespace testsupport
