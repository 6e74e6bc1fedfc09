// The table-driven CRC-16 and the checksum.
#include "block_transfer/block_check.h"

namespace bkt {

uint16_t crcTable[256];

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
}

uint16_t blockCrc(const uint8_t* data, std::size_t count) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) crc = crcUpdate(crc, data[i]);
    return crc;
}

uint8_t checksum(const uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace bkt
