/* SPDX-License-Identifier: MIT */
// The CRC-32 of ZMODEM's 32-bit headers and subpackets: the reflected
// polynomial 0xEDB88320 with initial value and final XOR 0xFFFFFFFF (the
// CRC of zip and Ethernet). Sent least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;
// The register after a block followed by its own (inverted, little-endian)
// CRC: what a receiver sees when the block arrived whole.
constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;

// Fills the table once; later calls do nothing.
void buildCrc32Table();

// The register continued over count bytes (start with kCrc32Initial and
// invert the result to get the CRC).
uint32_t crc32Update(uint32_t reg, const uint8_t* data, std::size_t count);

inline uint32_t crc32(const uint8_t* data, std::size_t count) {
    return ~crc32Update(kCrc32Initial, data, count);
}

}  // namespace xfer
