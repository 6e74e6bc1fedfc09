/* SPDX-License-Identifier: MIT */
// Building ZMODEM frames into an output buffer: hex headers, binary headers
// with CRC-16 or CRC-32, and data subpackets, all ZDLE-escaped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmt {

// Output waiting for the line. Appends never write past the capacity: a
// frame that would not fit sets `overflow` and is left out.
struct OutputBuffer {
    uint8_t* bytes;
    int32_t capacity;
    int32_t length = 0;
    bool overflow = false;
};

// Which bytes go out as ZDLE and the byte XOR 0x40: always ZDLE, DLE, XON and
// XOFF (also with the high bit); with escapeControl every control character;
// otherwise a CR after '@' (the telnet escape "@ CR").
struct Escaper {
    bool escapeControl = false;
    uint8_t lastSent = 0;
};

void appendRaw(OutputBuffer& out, const uint8_t* bytes, int32_t count);

// "**" ZDLE 'B', the type and the four bytes and the CRC-16 in lower-case
// hex, CR, LF|0x80, and XON unless the frame is ZACK or ZFIN.
void appendHexHeader(OutputBuffer& out, uint8_t type, const uint8_t header[4]);

// '*' ZDLE 'A' (CRC-16) or 'C' (CRC-32), then the escaped type, four bytes
// and CRC.
void appendBinaryHeader(OutputBuffer& out, Escaper& escaper, uint8_t type, const uint8_t header[4],
                        bool crc32);

// The escaped data, ZDLE and the end (ZCRCE, ZCRCG, ZCRCQ, ZCRCW), and the
// escaped CRC of data and end; an XON after ZCRCW.
void appendSubpacket(OutputBuffer& out, Escaper& escaper, const uint8_t* data, int32_t count,
                     uint8_t end, bool crc32);

// Header bytes of a position or count (least significant first).
void positionHeader(uint8_t header[4], uint32_t position);
uint32_t headerPosition(const uint8_t header[4]);

// Escaped bytes that data would take on the line: for line-efficiency figures.
int64_t escapedLength(const uint8_t* data, int32_t count, bool escapeControl);

}  // namespace zmt
