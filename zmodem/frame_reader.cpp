// SPDX-License-Identifier: MIT
// The frame reader's byte-by-byte state machine.
#include "zmodem/frame_reader.h"

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"

namespace zmt {
namespace {

constexpr int32_t kCancelRun = 5;
using Mode = FrameReader::Mode;

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isFlowControl(uint8_t c) {
    return (c & 0x7F) == kXon || (c & 0x7F) == kXoff;
}

bool carriesData(uint8_t type) {
    return type == kZdata || type == kZfile || type == kZsinit || type == kZcommand;
}

bool headerCrcGood(const FrameReader& r) {
    if (r.headerKind == kZbin32)
        return xfer::crc32Update(xfer::kCrc32Initial, r.raw, 9) == xfer::kCrc32Residue;
    return xfer::blockCrc(r.raw, 7) == 0;
}

FrameEvent finishHeader(FrameReader& r) {
    if (!headerCrcGood(r) || r.raw[0] > kLastFrameType) {
        r.mode = FrameReader::Mode::Hunt;
        r.wholeHeaderBad = true;
        return FrameEvent::BadHeader;
    }
    r.type = r.raw[0];
    for (int i = 0; i < 4; ++i) r.header[i] = r.raw[1 + i];
    // Subpackets carry the CRC of the header before them: CRC-32 only after ZBIN32.
    r.dataCrc32 = r.headerKind == kZbin32;
    r.dataLength = 0;
    r.escaped = false;
    if (carriesData(r.type) && r.data != nullptr) {
        // A hex header ends in CR LF, which are not part of the data after it.
        r.mode = r.headerKind == kZhex ? FrameReader::Mode::HexTail : FrameReader::Mode::Data;
        r.count = 0;
    } else {
        r.mode = FrameReader::Mode::Hunt;
    }
    return FrameEvent::Header;
}

FrameEvent finishSubpacket(FrameReader& r) {
    bool good;
    if (r.dataCrc32) {
        uint32_t reg =
            xfer::crc32Update(xfer::kCrc32Initial, r.data, static_cast<std::size_t>(r.dataLength));
        reg = xfer::crc32Update(reg, &r.end, 1);
        good = xfer::crc32Update(reg, r.raw, 4) == xfer::kCrc32Residue;
    } else {
        uint16_t crc = xfer::blockCrc(r.data, static_cast<std::size_t>(r.dataLength));
        crc = xfer::crcUpdate(crc, r.end);
        good = xfer::blockCrc(r.raw, 2, crc) == 0;
    }
    if (!good) {
        r.dataLength = 0;
        r.mode = FrameReader::Mode::Hunt;
        return FrameEvent::BadData;
    }
    r.mode =
        (r.end == kZcrcg || r.end == kZcrcq) ? FrameReader::Mode::Data : FrameReader::Mode::Hunt;
    return FrameEvent::Data;
}

// The byte that an escape stands for, or -1 for a bad escape; ends of
// subpackets come back as 0x100 + the end character.
int unescape(uint8_t c) {
    switch (c) {
        case kZcrce:
        case kZcrcg:
        case kZcrcq:
        case kZcrcw:
            return 0x100 + c;
        case kZrub0:
            return 0x7F;
        case kZrub1:
            return 0xFF;
        default:
            break;
    }
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    return -1;
}

enum class Unescaped { Byte, Skip, End, Bad };

// One byte of an escaped stream: a value, nothing (ZDLE, noise), a
// subpacket end, or a bad escape.
Unescaped takeEscaped(FrameReader& r, uint8_t c, int& value) {
    if (r.escaped) {
        if (c == kZdle) return Unescaped::Skip;  // part of a CAN run
        if (isFlowControl(c) || (r.ignoreControl && (c & 0x60) == 0)) return Unescaped::Skip;
        r.escaped = false;
        int v = unescape(c);
        if (v < 0) return Unescaped::Bad;
        value = v & 0xFF;
        return v >= 0x100 ? Unescaped::End : Unescaped::Byte;
    }
    if (c == kZdle) {
        r.escaped = true;
        return Unescaped::Skip;
    }
    if (isFlowControl(c) || (r.ignoreControl && (c & 0x60) == 0)) return Unescaped::Skip;
    value = c;
    return Unescaped::Byte;
}

// The steps of the reader's modes: each takes one byte and gives the event
// it completes, None for most bytes.

FrameEvent stepHunt(FrameReader& r, uint8_t c) {
    if ((c & 0x7F) == kZpad) r.mode = Mode::Pad;
    return FrameEvent::None;
}

FrameEvent stepPad(FrameReader& r, uint8_t c) {
    if ((c & 0x7F) != kZpad) r.mode = c == kZdle ? Mode::PadZdle : Mode::Hunt;
    return FrameEvent::None;
}

FrameEvent stepPadZdle(FrameReader& r, uint8_t c) {
    r.count = 0;
    r.escaped = false;
    if (c == kZhex) {
        r.headerKind = c;
        r.mode = Mode::Hex;
    } else if (c == kZbin || c == kZbin32) {
        r.headerKind = c;
        r.mode = Mode::Binary;
    } else if (c == kZdle) {
        // Still a CAN run, or noise: look again.
        r.mode = Mode::Hunt;
    } else {
        r.mode = Mode::Hunt;
        return FrameEvent::BadHeader;
    }
    return FrameEvent::None;
}

FrameEvent stepHex(FrameReader& r, uint8_t c) {
    // Flow control may fall between the digits, and a line with parity sets
    // their high bit.
    if (isFlowControl(c)) return FrameEvent::None;
    int v = hexValue(c & 0x7F);
    if (v < 0) {
        r.mode = Mode::Hunt;
        return FrameEvent::BadHeader;
    }
    if (r.count % 2 == 0) {
        r.raw[r.count / 2] = static_cast<uint8_t>(v << 4);
    } else {
        r.raw[r.count / 2] |= static_cast<uint8_t>(v);
    }
    return ++r.count == 14 ? finishHeader(r) : FrameEvent::None;
}

FrameEvent stepBinary(FrameReader& r, uint8_t c) {
    int value = 0;
    Unescaped u = takeEscaped(r, c, value);
    if (u == Unescaped::Skip) return FrameEvent::None;
    if (u != Unescaped::Byte) {
        r.mode = Mode::Hunt;
        return FrameEvent::BadHeader;
    }
    r.raw[r.count++] = static_cast<uint8_t>(value);
    return r.count == (r.headerKind == kZbin32 ? 9 : 7) ? finishHeader(r) : FrameEvent::None;
}

FrameEvent stepData(FrameReader& r, uint8_t c) {
    int value = 0;
    Unescaped u = takeEscaped(r, c, value);
    if (u == Unescaped::Skip) return FrameEvent::None;
    if (u == Unescaped::End) {
        r.end = c;
        r.count = 0;
        r.mode = Mode::Crc;
        return FrameEvent::None;
    }
    if (u == Unescaped::Bad || r.dataLength >= kMaxSubpacket) {
        r.dataLength = 0;
        r.mode = Mode::Hunt;
        return FrameEvent::BadData;
    }
    r.data[r.dataLength++] = static_cast<uint8_t>(value);
    return FrameEvent::None;
}

FrameEvent stepHexTail(FrameReader& r, uint8_t c) {
    if (((c & 0x7F) == kCr || (c & 0x7F) == kLf) && r.count < 2) {
        ++r.count;
        return FrameEvent::None;
    }
    // The data has begun: this byte is its first, and a CAN run counts from it.
    r.mode = Mode::Data;
    r.count = 0;
    r.canRun = c == kZdle ? 1 : 0;
    return stepData(r, c);
}

FrameEvent stepCrc(FrameReader& r, uint8_t c) {
    int value = 0;
    Unescaped u = takeEscaped(r, c, value);
    if (u == Unescaped::Skip) return FrameEvent::None;
    if (u != Unescaped::Byte) {
        r.dataLength = 0;
        r.mode = Mode::Hunt;
        return FrameEvent::BadData;
    }
    r.raw[r.count++] = static_cast<uint8_t>(value);
    return r.count == (r.dataCrc32 ? 4 : 2) ? finishSubpacket(r) : FrameEvent::None;
}

FrameEvent stepMode(FrameReader& r, uint8_t c) {
    switch (r.mode) {
        case Mode::Hunt:  // garbage between frames until a ZPAD
            return stepHunt(r, c);
        case Mode::Pad:  // more ZPADs, then the ZDLE before the header's kind
            return stepPad(r, c);
        case Mode::PadZdle:  // the kind: hex, binary with CRC-16 or with CRC-32
            return stepPadZdle(r, c);
        case Mode::Hex:  // fourteen hex digits: type, four bytes, CRC-16
            return stepHex(r, c);
        case Mode::HexTail:  // the CR LF after a hex header is not data
            return stepHexTail(r, c);
        case Mode::Binary:  // escaped type, four bytes and CRC
            return stepBinary(r, c);
        case Mode::Data:  // escaped data until the ZDLE and end of a subpacket
            return stepData(r, c);
        case Mode::Crc:  // the subpacket's escaped CRC
            return stepCrc(r, c);
    }
    return FrameEvent::None;
}

}  // namespace

void resetReader(FrameReader& reader) {
    reader.mode = FrameReader::Mode::Hunt;
    reader.escaped = false;
    reader.count = 0;
    reader.dataLength = 0;
    reader.delivered = false;
}

FrameEvent readFrames(FrameReader& r, const uint8_t* bytes, int32_t count, int32_t& used) {
    r.wholeHeaderBad = false;
    if (r.delivered) {
        r.dataLength = 0;
        r.delivered = false;
    }
    int32_t i = 0;
    FrameEvent event = FrameEvent::None;
    while (i < count && event == FrameEvent::None) {
        uint8_t c = bytes[i++];
        r.canRun = c == kZdle ? r.canRun + 1 : 0;
        if (r.canRun >= kCancelRun) {
            r.canRun = 0;
            resetReader(r);
            event = FrameEvent::Cancel;
            break;
        }
        event = stepMode(r, c);
    }
    used = i;
    // The caller takes the subpacket now; the next one starts empty.
    if (event == FrameEvent::Data) r.delivered = true;
    return event;
}

}  // namespace zmt
