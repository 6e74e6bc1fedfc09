/* SPDX-License-Identifier: MIT */
// XMODEM and YMODEM packets as a sender puts them on the line, built
// independently of the library (the CRC bit by bit, not from its table), so
// that unit tests and fuzz harnesses can hand a receiver packets it must take
// and reach the states behind the block check. Needs no GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kCan = 0x18;

// The block check a packet ends with: one checksum byte or a CRC-16.
enum class Check { Sum, Crc };

// CRC-16/XMODEM, bit by bit.
inline uint16_t crc16(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// A whole packet: header (STX for 1024-byte blocks, else SOH), number,
// complement, data padded with pad to the block size, and the check (the CRC
// high byte first).
inline std::string packet(int number, std::string data, Check check, int blockSize = 128,
                          char pad = '\x1A') {
    data.resize(static_cast<std::size_t>(blockSize), pad);
    std::string out;
    out += blockSize == 1024 ? kStx : kSoh;
    out += static_cast<char>(number & 0xFF);
    out += static_cast<char>(255 - (number & 0xFF));
    out += data;
    if (check == Check::Sum) {
        unsigned sum = 0;
        for (unsigned char c : data) sum += c;
        out += static_cast<char>(sum & 0xFF);
    } else {
        uint16_t crc = crc16(data);
        out += static_cast<char>(crc >> 8);
        out += static_cast<char>(crc & 0xFF);
    }
    return out;
}

}  // namespace testsupport
