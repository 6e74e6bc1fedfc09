/* SPDX-License-Identifier: MIT */
// The demo's sample files: written into a directory, each with its SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct SampleFile {
    std::string name;
    int64_t size = 0;
    std::string sha256;
};

// Writes the samples into dir: a 300 KiB binary file, one of an odd size, a
// short text and an empty file. Throws CliError (status 4) when it cannot.
std::vector<SampleFile> writeSampleFiles(const std::string& dir);

}  // namespace cli
