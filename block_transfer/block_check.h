// Block checks of a packet's data: the CRC-16/XMODEM (polynomial 0x1021,
// initial 0, no reflection, no final XOR) and the arithmetic checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_transfer/port_transfer.h"

namespace bkt {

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

uint16_t blockCrc(const uint8_t* data, std::size_t count);
// Sum of the bytes modulo 256.
uint8_t checksum(const uint8_t* data, std::size_t count);

// The check of the record's packet data (blockSize bytes of packetBuffer):
// the checksum when ncgChar is NAK, otherwise the CRC.
inline uint16_t packetCheck(const PortTransfer& record) {
    std::size_t count = static_cast<std::size_t>(record.blockSize);
    return record.ncgChar == kNak ? checksum(record.packetBuffer, count)
                                  : blockCrc(record.packetBuffer, count);
}

}  // namespace bkt
