// SPDX-License-Identifier: MIT
// ZDLE escaping and frame building.
#include "zmodem/frame_writer.h"

#include <cstring>

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"
#include "zmodem/frame_codes.h"

namespace zmt {
namespace {

// Encodes frames into a caller's buffer. The append functions first ask fits for the largest size
// their frame can take and then write without further checks, so a frame goes in whole or leaves
// no bytes behind. Binary headers and subpackets pass through putEscaped, and the Escaper's
// lastSent carries over between calls because one rule depends on the byte before. CRCs are
// computed on the plain bytes and escaped afterwards.
constexpr char kHexDigits[] = "0123456789abcdef";

bool needsEscape(uint8_t c, const Escaper& escaper) {
    switch (c) {
        case kZdle:
        case 0x10:
        case 0x90:
        case kXon:
        case 0x91:
        case kXoff:
        case 0x93:
            return true;
        default:
            break;
    }
    // Matches 0x00-0x1F and 0x80-0x9F. CR is among them, so the '@' rule below is needed only
    // without escapeControl.
    if (escaper.escapeControl) return (c & 0x60) == 0;
    // "@ CR" would reach a telnet or a modem as an escape.
    return (c & 0x7F) == kCr && (escaper.lastSent & 0x7F) == '@';
}

// The overflow mark sticks: after one refusal later frames are refused too, even if they would
// fit, until the mark is cleared. This keeps a subpacket from following a header that was left
// out.
bool fits(OutputBuffer& out, int32_t count) {
    if (out.overflow || out.length + count > out.capacity) {
        out.overflow = true;
        return false;
    }
    return true;
}

// Writes one escaped byte; the caller has checked room for two.
inline void putEscaped(OutputBuffer& out, Escaper& escaper, uint8_t c) {
    if (needsEscape(c, escaper)) {
        out.bytes[out.length++] = kZdle;
        c ^= 0x40;
    }
    out.bytes[out.length++] = c;
    // The byte as sent, so an escaped CR is remembered as 0x4D and not 0x0D.
    escaper.lastSent = c;
}

void putEscapedCrc(OutputBuffer& out, Escaper& escaper, const uint8_t* typeAndData, int32_t count,
                   bool crc32) {
    if (crc32) {
        uint32_t crc = xfer::crc32(typeAndData, static_cast<std::size_t>(count));
        // CRC-32 goes out low byte first, CRC-16 below high byte first; the reader's checks depend
        // on these orders.
        for (int i = 0; i < 4; ++i) putEscaped(out, escaper, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = xfer::blockCrc(typeAndData, static_cast<std::size_t>(count));
        putEscaped(out, escaper, static_cast<uint8_t>(crc >> 8));
        putEscaped(out, escaper, static_cast<uint8_t>(crc));
    }
}

}  // namespace

void appendRaw(OutputBuffer& out, const uint8_t* bytes, int32_t count) {
    if (!fits(out, count)) return;
    std::memcpy(out.bytes + out.length, bytes, static_cast<std::size_t>(count));
    out.length += count;
}

void appendHexHeader(OutputBuffer& out, uint8_t type, const uint8_t header[4]) {
    // Lead-in, seven bytes as two digits each, then CR, LF and XON: 21 bytes, reserved even when
    // the XON is left out.
    constexpr int32_t kHexHeaderLength = 4 + 14 + 3;
    if (!fits(out, kHexHeaderLength)) return;
    uint8_t block[5] = {type, header[0], header[1], header[2], header[3]};
    uint16_t crc = xfer::blockCrc(block, 5);
    uint8_t* p = out.bytes + out.length;
    *p++ = kZpad;
    *p++ = kZpad;
    *p++ = kZdle;
    *p++ = kZhex;
    uint8_t values[7] = {block[0],
                         block[1],
                         block[2],
                         block[3],
                         block[4],
                         static_cast<uint8_t>(crc >> 8),
                         static_cast<uint8_t>(crc)};
    for (uint8_t v : values) {
        *p++ = static_cast<uint8_t>(kHexDigits[v >> 4]);
        *p++ = static_cast<uint8_t>(kHexDigits[v & 0x0F]);
    }
    *p++ = kCr;
    *p++ = kLf | 0x80;
    // An XON frees a sender stopped by a stray XOFF; not after the last frames.
    if (type != kZfin && type != kZack) *p++ = kXon;
    out.length = static_cast<int32_t>(p - out.bytes);
}

void appendBinaryHeader(OutputBuffer& out, Escaper& escaper, uint8_t type, const uint8_t header[4],
                        bool crc32) {
    // Worst case: every byte of type, header and CRC escaped.
    if (!fits(out, 3 + 2 * (5 + 4))) return;
    out.bytes[out.length++] = kZpad;
    out.bytes[out.length++] = kZdle;
    out.bytes[out.length++] = crc32 ? kZbin32 : kZbin;
    uint8_t block[5] = {type, header[0], header[1], header[2], header[3]};
    for (uint8_t b : block) putEscaped(out, escaper, b);
    putEscapedCrc(out, escaper, block, 5, crc32);
}

void appendSubpacket(OutputBuffer& out, Escaper& escaper, const uint8_t* data, int32_t count,
                     uint8_t end, bool crc32) {
    // Room for every data byte escaped, the ZDLE and end, an escaped CRC-32 and an XON: 1024 data
    // bytes need 2059, whatever they hold.
    if (!fits(out, 2 * count + 2 + 8 + 1)) return;
    for (int32_t i = 0; i < count; ++i) putEscaped(out, escaper, data[i]);
    out.bytes[out.length++] = kZdle;
    out.bytes[out.length++] = end;
    // Without this, an '@' as the last data byte would still count as the byte before the CRC.
    escaper.lastSent = end;
    if (crc32) {
        uint32_t reg =
            xfer::crc32Update(xfer::kCrc32Initial, data, static_cast<std::size_t>(count));
        // The register stays uninverted between the two updates so that end continues the data's
        // CRC; only the finished value is inverted.
        uint32_t crc = ~xfer::crc32Update(reg, &end, 1);
        for (int i = 0; i < 4; ++i) putEscaped(out, escaper, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = xfer::blockCrc(data, static_cast<std::size_t>(count));
        crc = xfer::crcUpdate(crc, end);
        putEscaped(out, escaper, static_cast<uint8_t>(crc >> 8));
        putEscaped(out, escaper, static_cast<uint8_t>(crc));
    }
    if (end == kZcrcw) out.bytes[out.length++] = kXon;
}

void positionHeader(uint8_t header[4], uint32_t position) {
    for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(position >> (8 * i));
}

uint32_t headerPosition(const uint8_t header[4]) {
    return static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
           (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
}

// Applies putEscaped's test without writing, and must track lastSent the same way to agree with
// it. Without escapeControl, XON, '@', CR counts 2 + 1 + 2 = 5. The subpacket's end and CRC are
// not included.
int64_t escapedLength(const uint8_t* data, int32_t count, bool escapeControl) {
    Escaper escaper;
    escaper.escapeControl = escapeControl;
    int64_t length = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool escaped = needsEscape(data[i], escaper);
        length += escaped ? 2 : 1;
        escaper.lastSent = escaped ? static_cast<uint8_t>(data[i] ^ 0x40) : data[i];
    }
    return length;
}

}  // namespace zmt
