// SPDX-License-Identifier: MIT
// The table-driven, reflected CRC-32.
#include "transfer_common/crc32.h"

namespace xfer {
namespace {

uint32_t table32[256];
bool built = false;

}  // namespace

void buildCrc32Table() {
    if (built) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
        table32[i] = reg;
    }
    built = true;
}

uint32_t crc32Update(uint32_t reg, const uint8_t* data, std::size_t count) {
    // The reflected register shifts out its low byte, so that byte, mixed with the data, picks the
    // entry. buildCrc32Table must run first: a table still zero would leave only the shifts.
    for (std::size_t i = 0; i < count; ++i) reg = table32[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

}  // namespace xfer
