/* SPDX-License-Identifier: MIT */
// Reading ZMODEM frames from the line a few bytes at a time: it hunts for a
// header, checks it, and after the headers that carry data (ZDATA, ZFILE,
// ZSINIT, ZCOMMAND) reads the subpackets that follow, each ending in one of
// ZCRCE, ZCRCG, ZCRCQ or ZCRCW with its CRC. Garbage between frames is
// skipped; five CAN in a row are the other end's cancel.
#pragma once

#include <cstdint>

#include "zmodem/frame_codes.h"

namespace zmt {

enum class FrameEvent : uint8_t {
    None,       // all bytes used, nothing complete yet
    Header,     // type and header hold a checked header
    BadHeader,  // a header with a bad CRC, bad hex or an unknown kind
    Data,       // data holds a checked subpacket of dataLength bytes; end is its end
    BadData,    // a subpacket with a bad CRC, a bad escape or too long
    Cancel,     // five CAN in a row
};

struct FrameReader {
    enum class Mode : uint8_t { Hunt, Pad, PadZdle, Hex, HexTail, Binary, Data, Crc };

    Mode mode = Mode::Hunt;
    bool escaped = false;        // a ZDLE came; the next byte is escaped
    bool ignoreControl = false;  // unescaped control characters are noise (we asked for escapes)
    uint8_t headerKind = 0;      // kZhex, kZbin or kZbin32 of the header being read
    bool dataCrc32 = false;      // subpackets after a ZBIN32 header carry CRC-32
    int32_t canRun = 0;
    int32_t count = 0;    // header bytes (or hex digits) or CRC bytes read
    uint8_t raw[9] = {};  // type, four bytes, CRC of a header; CRC of a subpacket
    // Results.
    uint8_t type = 0;
    uint8_t header[4] = {};
    uint8_t* data = nullptr;  // the caller's buffer of kMaxSubpacket bytes
    int32_t dataLength = 0;
    uint8_t end = 0;
    bool delivered = false;  // a subpacket was handed out; the next starts empty
    // With BadHeader: a whole header was read and failed its check (rather
    // than a stray ZPAD among other bytes).
    bool wholeHeaderBad = false;
};

// Starts hunting for a header; a subpacket being read is dropped.
void resetReader(FrameReader& reader);

// Takes bytes until an event completes or they run out; used tells how many
// were taken. After Data with ZCRCG or ZCRCQ the next subpacket is read;
// after every other event the reader hunts for the next header.
FrameEvent readFrames(FrameReader& reader, const uint8_t* bytes, int32_t count, int32_t& used);

}  // namespace zmt
