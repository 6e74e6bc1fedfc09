// SPDX-License-Identifier: MIT
// The table-driven CRC-16.
#include "transfer_common/crc16.h"

namespace xfer {

uint16_t crcTable[256];

namespace {

// Bytes a block's CRC takes per round: one look-up per byte, while the old
// CRC shifts out whole.
constexpr std::size_t kSlice = 8;
// crcSlices[k][i] is the CRC of byte i followed by k zero bytes: a byte's
// share of the CRC of a round in which k bytes follow it.
uint16_t crcSlices[kSlice][256];

}  // namespace

uint16_t crcStep(uint8_t value, uint16_t polynomial, uint16_t crc) {
    uint16_t reg = static_cast<uint16_t>(value << 8);
    for (int bit = 0; bit < 8; ++bit) {
        if ((reg ^ crc) & 0x8000) {
            crc = static_cast<uint16_t>((crc << 1) ^ polynomial);
        } else {
            crc = static_cast<uint16_t>(crc << 1);
        }
        reg = static_cast<uint16_t>(reg << 1);
    }
    return crc;
}

void buildCrcTable() {
    for (int i = 0; i < 256; ++i) crcTable[i] = crcStep(static_cast<uint8_t>(i), kCrcPolynomial, 0);
    for (int i = 0; i < 256; ++i) {
        crcSlices[0][i] = crcTable[i];
        for (std::size_t k = 1; k < kSlice; ++k)
            crcSlices[k][i] = crcUpdate(crcSlices[k - 1][i], 0);
    }
}

uint16_t blockCrc(const uint8_t* data, std::size_t count, uint16_t start) {
    // Same result as crcUpdate byte by byte: the CRC is linear, so a round is
    // the sum of each byte's share, the old CRC entering with the first two.
    unsigned crc = start;
    std::size_t i = 0;
    for (; i + kSlice <= count; i += kSlice) {
        const uint8_t* d = data + i;
        crc = crcSlices[7][(crc >> 8) ^ d[0]] ^ crcSlices[6][(crc & 0xFF) ^ d[1]] ^
              crcSlices[5][d[2]] ^ crcSlices[4][d[3]] ^ crcSlices[3][d[4]] ^ crcSlices[2][d[5]] ^
              crcSlices[1][d[6]] ^ crcSlices[0][d[7]];
    }
    for (; i < count; ++i) crc = crcUpdate(static_cast<uint16_t>(crc), data[i]);
    return static_cast<uint16_t>(crc);
}

}  // namespace xfer
