// SPDX-License-Identifier: MIT
#include "cli/demo/demo_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/sha256.h"

namespace cli {
namespace {

// The seed must not be zero: xorshift turns 0 into 0 again, and the whole content would be zero
// bytes.
std::string binaryContent(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    uint32_t x = seed;
    for (char& c : data) {
        x ^= x << 13;  // xorshift32: the same bytes on every run
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return data;
}

std::string textContent() {
    std::string text;
    for (int line = 1; line <= 60; ++line) {
        text += "Line " + std::to_string(line) +
                ": the quick brown fox jumps over the lazy dog, 0123456789.\r\n";
    }
    return text;
}

SampleFile writeSample(const std::string& dir, const std::string& name, const std::string& data) {
    std::string path = dir + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw CliError(kExitLocalFile, "cannot write " + path + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that it runs even after a short write. Its result counts too, because
    // buffered data may reach the disk only then.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw CliError(kExitLocalFile, "cannot write " + path);
    // The digest is taken from the data in memory, not read back from the file.
    return SampleFile{name, static_cast<int64_t>(data.size()), sha256Hex(data.data(), data.size())};
}

}  // namespace

std::vector<SampleFile> writeSampleFiles(const std::string& dir) {
    // The sizes cover different packet endings: 307200 bytes fill 300 packets of 1024 exactly,
    // 12345 leave 57 bytes over after 12 of them, and the empty file has no data at all.
    return {
        writeSample(dir, "photo.bin", binaryContent(300 * 1024, 0x2545F491u)),
        writeSample(dir, "odd-size.dat", binaryContent(12345, 0x9E3779B9u)),
        writeSample(dir, "notes.txt", textContent()),
        writeSample(dir, "empty.txt", ""),
    };
}

}  // namespace cli
