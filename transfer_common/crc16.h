/* SPDX-License-Identifier: MIT */
// The CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final
// XOR) of XMODEM/YMODEM blocks and of ZMODEM's 16-bit headers and subpackets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

constexpr uint16_t kCrcPolynomial = 0x1021;

extern uint16_t crcTable[256];

// One byte through the bit-wise CRC: value goes into the high byte of a
// register shifted out most significant bit first.
uint16_t crcStep(uint8_t value, uint16_t polynomial, uint16_t crc);
// Fills crcTable with crcStep(i, 0x1021, 0).
void buildCrcTable();

inline uint16_t crcUpdate(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ crcTable[((crc >> 8) ^ byte) & 0xFF]);
}

// The CRC of count bytes continued from crc (0 for a fresh block).
uint16_t blockCrc(const uint8_t* data, std::size_t count, uint16_t crc = 0);

}  // namespace xfer
