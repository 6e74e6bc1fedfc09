/* SPDX-License-Identifier: MIT */
// The characters and codes of ZMODEM frames, as in its 1988 description.
#pragma once

#include <cstdint>

namespace zmt {

// Frame characters.
constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;   // also CAN
constexpr uint8_t kZbin = 'A';    // binary header, CRC-16
constexpr uint8_t kZhex = 'B';    // hex header, CRC-16
constexpr uint8_t kZbin32 = 'C';  // binary header, CRC-32
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBackspace = 0x08;

// Subpacket ends (after a ZDLE) and the escapes of 0x7F and 0xFF.
constexpr uint8_t kZcrce = 'h';  // end of frame, header follows
constexpr uint8_t kZcrcg = 'i';  // more data follows, no answer
constexpr uint8_t kZcrcq = 'j';  // more data follows, answer ZACK
constexpr uint8_t kZcrcw = 'k';  // end of frame, answer ZACK
constexpr uint8_t kZrub0 = 'l';
constexpr uint8_t kZrub1 = 'm';

// Frame types.
enum FrameType : uint8_t {
    kZrqinit = 0,
    kZrinit = 1,
    kZsinit = 2,
    kZack = 3,
    kZfile = 4,
    kZskip = 5,
    kZnak = 6,
    kZabort = 7,
    kZfin = 8,
    kZrpos = 9,
    kZdata = 10,
    kZeof = 11,
    kZferr = 12,
    kZcrc = 13,
    kZchallenge = 14,
    kZcompl = 15,
    kZcan = 16,
    kZfreecnt = 17,
    kZcommand = 18,
    kZstderr = 19,
};
constexpr uint8_t kLastFrameType = kZstderr;

// The four header bytes: a position least significant byte first, or the
// flags ZF3 ZF2 ZF1 ZF0 in the same places.
constexpr int kZf0 = 3;
constexpr int kZf1 = 2;

// ZRINIT capabilities (ZF0).
constexpr uint8_t kCanFullDuplex = 0x01;
constexpr uint8_t kCanOverlapIo = 0x02;
constexpr uint8_t kCanFcs32 = 0x20;
constexpr uint8_t kEscapeControl = 0x40;
// ZSINIT flag (ZF0): the sender escapes all control characters.
constexpr uint8_t kTescctl = 0x40;

// ZFILE conversion (ZF0).
constexpr uint8_t kConvertBinary = 1;
constexpr uint8_t kConvertNewline = 2;  // a text file: the receiver stores its own line ends
constexpr uint8_t kConvertResume = 3;

// ZFILE management (ZF1, low five bits): what the sender asks the receiver
// to do with a file of the same name; the high bit: skip a file the
// receiver does not hold.
constexpr uint8_t kManageMask = 0x1F;
constexpr uint8_t kManageSkipAbsent = 0x80;
constexpr uint8_t kManageNewerOrLonger = 1;
constexpr uint8_t kManageCrc = 2;  // compare by CRC; transfer when it differs
constexpr uint8_t kManageAppend = 3;
constexpr uint8_t kManageReplace = 4;
constexpr uint8_t kManageNewer = 5;
constexpr uint8_t kManageDifferent = 6;
constexpr uint8_t kManageProtect = 7;
constexpr uint8_t kManageRename = 8;

// ZRQINIT's ZF0 when a command follows.
constexpr uint8_t kCommandFollows = kZcommand;

// Positions are 32 bits: files of this size or more cannot be carried.
constexpr int64_t kLargestFile = int64_t{1} << 32;

// Longest data subpacket the library sends or takes.
constexpr int32_t kMaxSubpacket = 8192;

}  // namespace zmt
