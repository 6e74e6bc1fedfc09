// The table-driven CRC-16 and the checksum.
#include "block_transfer/block_check.h"

namespace bkt {

uint16_t crcTable[256];

namespace {

// The CRC of byte i followed by a zero byte: with it a block's CRC takes two
// bytes per round, one look-up per byte, while the old CRC shifts out whole.
uint16_t crcTablePair[256];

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
    for (int i = 0; i < 256; ++i) crcTablePair[i] = crcUpdate(crcTable[i], 0);
}

uint16_t blockCrc(const uint8_t* data, std::size_t count) {
    // Same result as crcUpdate byte by byte: after two bytes the high byte's
    // term has passed through one more zero byte, the low byte's through none.
    unsigned crc = 0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        crc = crcTablePair[(crc >> 8) ^ data[i]] ^ crcTable[(crc & 0xFF) ^ data[i + 1]];
    }
    if (i < count) crc = crcUpdate(static_cast<uint16_t>(crc), data[i]);
    return static_cast<uint16_t>(crc);
}

uint8_t checksum(const uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace bkt
