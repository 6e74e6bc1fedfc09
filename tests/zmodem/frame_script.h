/* SPDX-License-Identifier: MIT */
// Frames as the other end would send them, and what our end wrote read back
// as a list of frame names, so that a transcript test reads like a dialogue:
// {"ZRINIT", "ZRPOS@0", "ZRINIT", "ZFIN"}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"
#include "zmodem/frame_codes.h"
#include "zmodem/frame_reader.h"
#include "zmodem/frame_writer.h"

namespace zmtest {

class Frames {
  public:
    Frames() {
        xfer::buildCrcTable();
        xfer::buildCrc32Table();
        out_ = zmt::OutputBuffer{bytes_, static_cast<int32_t>(sizeof bytes_)};
    }
    Frames& hex(uint8_t type, uint32_t position = 0) {
        uint8_t h[4];
        zmt::positionHeader(h, position);
        zmt::appendHexHeader(out_, type, h);
        crc32_ = false;
        return *this;
    }
    // A ZRINIT or ZSINIT carries flags in its fourth byte (ZF0).
    Frames& hexFlags(uint8_t type, uint8_t flags, uint16_t low = 0) {
        return hex(type, (static_cast<uint32_t>(flags) << 24) | low);
    }
    Frames& binary(uint8_t type, uint32_t position = 0) {
        uint8_t h[4];
        zmt::positionHeader(h, position);
        zmt::appendBinaryHeader(out_, escaper_, type, h, true);
        crc32_ = true;
        return *this;
    }
    Frames& data(const std::string& d, uint8_t end) {
        zmt::appendSubpacket(out_, escaper_, reinterpret_cast<const uint8_t*>(d.data()),
                             static_cast<int32_t>(d.size()), end, crc32_);
        return *this;
    }
    Frames& raw(const std::string& r) {
        zmt::appendRaw(out_, reinterpret_cast<const uint8_t*>(r.data()),
                       static_cast<int32_t>(r.size()));
        return *this;
    }
    // Damages the last byte written (a CRC byte of the last frame).
    Frames& damageLast() {
        out_.bytes[out_.length - 1] ^= 0x20;
        return *this;
    }
    // A ZFILE offer: binary header with ZF0 = conversion and ZF1 = manage,
    // and its subpacket.
    Frames& file(const std::string& name, const std::string& fields, uint8_t conversion = 0,
                 uint8_t manage = 0) {
        binary(zmt::kZfile,
               (static_cast<uint32_t>(conversion) << 24) | (static_cast<uint32_t>(manage) << 16));
        return data(name + std::string(1, '\0') + fields + std::string(1, '\0'), zmt::kZcrcw);
    }
    std::string str() const {
        return std::string(reinterpret_cast<const char*>(out_.bytes),
                           static_cast<std::size_t>(out_.length));
    }
    operator std::string() const { return str(); }

  private:
    uint8_t bytes_[4 * zmt::kMaxSubpacket];
    zmt::OutputBuffer out_{};
    zmt::Escaper escaper_;
    bool crc32_ = false;  // subpackets carry the CRC of the header before them
};

inline const char* frameName(uint8_t type) {
    static const char* const kNames[] = {
        "ZRQINIT",    "ZRINIT", "ZSINIT", "ZACK",     "ZFILE",    "ZSKIP",   "ZNAK",
        "ZABORT",     "ZFIN",   "ZRPOS",  "ZDATA",    "ZEOF",     "ZFERR",   "ZCRC",
        "ZCHALLENGE", "ZCOMPL", "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR",
    };
    return type <= zmt::kLastFrameType ? kNames[type] : "?";
}

// The frames in bytes: headers as NAME@position (ZRINIT and ZSINIT as
// NAME/flags), short ZCRCW subpackets (ZFILE, ZSINIT) as their text with
// zero bytes shown as '|',
// other subpackets as data<end>:length, the other end's cancel as CAN and
// garbage left out. A "<TXFLUSH>" marker of the scripted line's transcript
// (what was queued was dropped) shows as TXFLUSH; reading starts afresh there.
inline std::vector<std::string> framesIn(const std::string& transcript) {
    static uint8_t buffer[zmt::kMaxSubpacket + 1];
    const std::string kFlush = "<TXFLUSH>";
    zmt::FrameReader reader;
    reader.data = buffer;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t flush = transcript.find(kFlush, start);
        std::string piece =
            transcript.substr(start, flush == std::string::npos ? flush : flush - start);
        const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
        auto left = static_cast<int32_t>(piece.size());
        while (left > 0) {
            int32_t used = 0;
            zmt::FrameEvent e = zmt::readFrames(reader, p, left, used);
            p += used;
            left -= used;
            if (e == zmt::FrameEvent::Header) {
                std::string name = frameName(reader.type);
                if (reader.type == zmt::kZrinit || reader.type == zmt::kZsinit) {
                    out.push_back(name + "/" + std::to_string(reader.header[zmt::kZf0]));
                } else {
                    out.push_back(name + "@" + std::to_string(zmt::headerPosition(reader.header)));
                }
            } else if (e == zmt::FrameEvent::Data && reader.end == zmt::kZcrcw &&
                       reader.dataLength < 100) {
                std::string text(reinterpret_cast<const char*>(reader.data),
                                 static_cast<std::size_t>(reader.dataLength));
                for (char& c : text) c = c == '\0' ? '|' : c;
                out.push_back(text);
            } else if (e == zmt::FrameEvent::Data) {
                out.push_back(std::string("data") + static_cast<char>(reader.end) + ":" +
                              std::to_string(reader.dataLength));
            } else if (e == zmt::FrameEvent::Cancel) {
                out.push_back("CAN");
            } else if (e != zmt::FrameEvent::None) {
                out.push_back("damaged");
            }
        }
        if (flush == std::string::npos) break;
        out.push_back("TXFLUSH");
        zmt::resetReader(reader);
        start = flush + kFlush.size();
    }
    return out;
}

}  // namespace zmtest
