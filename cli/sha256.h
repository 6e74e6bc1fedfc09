/* SPDX-License-Identifier: MIT */
// SHA-256 (FIPS 180-4), used by the demo to check each received file against
// its original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

class Sha256 {
  public:
    Sha256();
    void update(const void* data, size_t length);
    // The digest as 64 lower-case hexadecimal digits; ends the computation.
    std::string hexDigest();

  private:
    void compress(const uint8_t* block);

    uint32_t state_[8];
    uint8_t block_[64];
    size_t blockLength_ = 0;
    uint64_t totalLength_ = 0;
};

std::string sha256Hex(const void* data, size_t length);
// The digest of a whole file; an empty text when the file cannot be read.
std::string sha256File(const std::string& path);

}  // namespace cli
