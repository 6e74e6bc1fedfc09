// SPDX-License-Identifier: MIT
#include "tests/cli/protocol_bytes.h"

#include <cstdint>
#include <vector>

namespace clitest {
namespace {

// Walks a recorded byte stream from its start and returns an empty string, or a text saying where
// it first breaks the protocol. The receiver check judges single bytes, and the sender check jumps
// from packet to packet. The ZMODEM check runs a ZmodemReader, whose methods share one read
// position and the CRC size set by the latest header. Its inner methods return only the reason for
// a fault; the outer loop adds the position through faultAt.
constexpr char kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

// Shows up to 40 bytes from the fault on, with unprintable ones as dots. The position must not lie
// past the end, or substr throws.
std::string faultAt(const std::string& bytes, size_t at, const std::string& what) {
    std::string shown = bytes.substr(at, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    return what + " at byte " + std::to_string(at) + ": \"" + shown + "\"";
}

// Bytes of a packet's block check: the CRC-16 of a 'C' receiver, or the
// checksum. Only one of the two lengths leads on to a sensible next byte.
bool packetEndsAt(const std::string& bytes, size_t end) {
    // A recording may stop right after a packet, so its end counts as a boundary too.
    if (end == bytes.size()) return true;
    char next = bytes[end];
    return next == kSoh || next == kStx || next == kEot || next == kCan;
}

}  // namespace

std::string receiverStreamFault(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != kAck && c != kNak && c != 'C' && c != 'G' && c != kCan)
            return faultAt(bytes, i, "not a receiver's answer");
    }
    return "";
}

std::string senderStreamFault(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        char c = bytes[at];
        if (c == kEot || c == kCan) {
            ++at;
            continue;
        }
        if (c != kSoh && c != kStx) return faultAt(bytes, at, "not a packet, EOT or CAN");
        // Start byte, number and complement plus data: 131 bytes for SOH, 1027 for STX. The one or
        // two check bytes come on top.
        size_t body = 3 + (c == kSoh ? 128 : 1024);
        if (at + 3 > bytes.size()) return faultAt(bytes, at, "a packet cut short");
        // Plain char may be signed, so both bytes are widened as unsigned: packet 1 is 0x01 + 0xFE
        // = 255.
        if (static_cast<unsigned char>(bytes[at + 1]) + static_cast<unsigned char>(bytes[at + 2]) !=
            255)
            return faultAt(bytes, at, "packet number and complement disagree");
        if (at + body + 2 <= bytes.size() && packetEndsAt(bytes, at + body + 2)) {
            at += body + 2;
        } else if (at + body + 1 <= bytes.size() && packetEndsAt(bytes, at + body + 1)) {
            at += body + 1;
        } else {
            return faultAt(bytes, at, "a packet cut short or followed by other bytes");
        }
    }
    return "";
}

namespace {

constexpr char kZpad = '*', kZdle = 0x18, kXon = 0x11, kBackspace = 0x08;

// Works from the high bit down, starting at 0. The casts drop what the shift pushes above 16 bits,
// since the arithmetic is done in int.
uint16_t crc16(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Works from the low bit up, with a start value of all ones and an inverted result, unlike crc16.
uint32_t crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Reads the ZMODEM stream one frame at a time.
class ZmodemReader {
  public:
    explicit ZmodemReader(const std::string& bytes) : bytes_(bytes) {}

    // Each branch either moves at_ forward or returns, which is what ends the loop. "rz\r" is
    // accepted only until the first header has checked out.
    std::string fault() {
        bool headerSeen = false;
        while (at_ < bytes_.size()) {
            // header() moves at_, so the start is kept to report a fault at the header's first
            // byte.
            size_t start = at_;
            char c = bytes_[at_];
            if (c == kXon) {
                ++at_;
            } else if (!headerSeen && bytes_.compare(at_, 3, "rz\r") == 0) {
                at_ += 3;
            } else if (bytes_.compare(at_, 2, "OO") == 0) {
                at_ += 2;
            } else if (c == kZdle || c == kBackspace) {
                // A cancel: CANs, then as many backspaces.
                while (at_ < bytes_.size() && (bytes_[at_] == kZdle || bytes_[at_] == kBackspace))
                    ++at_;
            } else if (c == kZpad) {
                std::string why = header();
                if (!why.empty()) return faultAt(bytes_, start, why);
                headerSeen = true;
            } else {
                return faultAt(bytes_, start, "not a ZMODEM header, XON, \"OO\" or cancel");
            }
        }
        return "";
    }

  private:
    // A header from its first ZPAD, and the data subpackets after it.
    std::string header() {
        while (at_ < bytes_.size() && bytes_[at_] == kZpad) ++at_;
        if (at_ + 2 > bytes_.size() || bytes_[at_] != kZdle) return "a header without ZDLE";
        char format = bytes_[at_ + 1];
        at_ += 2;
        std::vector<uint8_t> fields;
        if (format == 'B') {
            // Fourteen digits make seven bytes: the type, four data bytes and two CRC bytes.
            if (at_ + 14 > bytes_.size()) return "a hex header cut short";
            for (size_t i = 0; i < 7; ++i) {
                int high = hexDigit(bytes_[at_ + 2 * i]), low = hexDigit(bytes_[at_ + 2 * i + 1]);
                if (high < 0 || low < 0) return "a hex header with other characters";
                fields.push_back(static_cast<uint8_t>(high * 16 + low));
            }
            at_ += 14;
            // The line feed may also come with its high bit set, as 0x8A.
            if (at_ + 2 > bytes_.size() || bytes_[at_] != '\r' ||
                (bytes_[at_ + 1] != '\n' && static_cast<uint8_t>(bytes_[at_ + 1]) != 0x8A))
                return "a hex header without CR LF";
            at_ += 2;
            std::vector<uint8_t> body(fields.begin(), fields.begin() + 5);
            if (crc16(body) != (fields[5] << 8 | fields[6])) return "a hex header with a bad CRC";
            crcBytes_ = 2;
        } else if (format == 'A' || format == 'C') {
            // Set before the fields are read, because it decides their number (7 or 9) and how
            // crcMatches compares them. It also holds for the subpackets after this header.
            crcBytes_ = format == 'A' ? 2 : 4;
            for (int i = 0; i < 5 + crcBytes_; ++i) {
                int byte = escaped();
                if (byte < 0) return "a binary header cut short or badly escaped";
                fields.push_back(static_cast<uint8_t>(byte));
            }
            if (!crcMatches(fields, 5)) return "a binary header with a bad CRC";
        } else {
            return "a header of unknown format";
        }
        int type = fields[0];
        // ZSINIT, ZFILE, ZDATA and ZCOMMAND are followed by data subpackets.
        if (type != 2 && type != 4 && type != 10 && type != 18) return "";
        return subpackets();
    }

    // A sender may abandon a data frame for a new header (it does on a
    // ZRPOS): a subpacket that does not check out but holds a header start
    // ends there, and that header must then check out itself.
    std::string subpackets() {
        for (;;) {
            size_t start = at_;
            std::string why = subpacket();
            if (why.empty()) {
                if (frameEnded_) return "";
                continue;
            }
            // A header start at or past at_ lies beyond the bytes the failed subpacket used, so
            // the fault stands. An earlier one becomes the new read position, and fault() reads it
            // next.
            size_t header = bytes_.find(std::string{kZpad, kZdle}, start);
            if (header == std::string::npos || header >= at_) return why;
            at_ = header;
            return "";
        }
    }

    std::string subpacket() {
        // Cleared first, so a subpacket that fails can't leave the previous one's result behind.
        frameEnded_ = false;
        {
            std::vector<uint8_t> data;
            int end = 0;
            for (;;) {
                if (at_ >= bytes_.size()) return "a data subpacket cut short";
                char c = bytes_[at_++];
                if (c == kXon || c == static_cast<char>(0x91)) continue;  // flow control
                if (c != kZdle) {
                    data.push_back(static_cast<uint8_t>(c));
                    continue;
                }
                if (at_ >= bytes_.size()) return "a data subpacket cut short";
                char next = bytes_[at_++];
                // The end marks must be caught before unescape, which would reject them: 'h' is
                // 0x68, and 0x68 & 0x60 is 0x60, not 0x40.
                if (next >= 'h' && next <= 'k') {
                    end = next;
                    break;
                }
                int byte = unescape(next);
                if (byte < 0) return "a data subpacket with a bad escape";
                data.push_back(static_cast<uint8_t>(byte));
            }
            // The CRC covers the end mark as well, so it is added before the length is taken:
            // three data bytes give a body of 4.
            data.push_back(static_cast<uint8_t>(end));
            size_t body = data.size();
            for (int i = 0; i < crcBytes_; ++i) {
                int byte = escaped();
                if (byte < 0) return "a data subpacket's CRC cut short";
                data.push_back(static_cast<uint8_t>(byte));
            }
            if (!crcMatches(data, body)) return "a data subpacket with a bad CRC";
            // ZCRCE and ZCRCW end the frame; ZCRCG and ZCRCQ go on.
            frameEnded_ = end == 'h' || end == 'k';
            return "";
        }
    }

    // CRC-16 big-endian or CRC-32 little-endian after the first body bytes.
    bool crcMatches(const std::vector<uint8_t>& bytes, size_t body) const {
        std::vector<uint8_t> covered(bytes.begin(), bytes.begin() + static_cast<long>(body));
        if (crcBytes_ == 2) return crc16(covered) == (bytes[body] << 8 | bytes[body + 1]);
        uint32_t sent = 0;
        // Starts from the last byte, the most significant: 78 56 34 12 on the line becomes
        // 0x12345678.
        for (int i = 3; i >= 0; --i) sent = sent << 8 | bytes[body + static_cast<size_t>(i)];
        return crc32(covered) == sent;
    }

    // One byte of an escaped field, or -1.
    int escaped() {
        // XON, with or without its high bit, may turn up between field bytes and is not part of
        // them.
        while (at_ < bytes_.size() &&
               (bytes_[at_] == kXon || bytes_[at_] == static_cast<char>(0x91)))
            ++at_;
        if (at_ >= bytes_.size()) return -1;
        char c = bytes_[at_++];
        // The unsigned cast keeps a data byte of 0xFF at 255; as a signed char it would be -1, the
        // failure value.
        if (c != kZdle) return static_cast<uint8_t>(c);
        if (at_ >= bytes_.size()) return -1;
        return unescape(bytes_[at_++]);
    }

    // Apart from the two letters for 0x7F and 0xFF, an escaped byte has bit 6 set and bit 5 clear,
    // and flipping bit 6 restores it: 'X' (0x58) becomes 0x18, a literal ZDLE.
    static int unescape(char c) {
        if (c == 'l') return 0x7F;
        if (c == 'm') return 0xFF;
        if ((c & 0x60) != 0x40) return -1;
        return static_cast<uint8_t>(c ^ 0x40);
    }

    // Upper-case digits are refused too, so a hex header must use lower case.
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // A reference, not a copy: the caller's string must outlive the reader.
    const std::string& bytes_;
    size_t at_ = 0;
    int crcBytes_ = 2;
    bool frameEnded_ = false;
};

}  // namespace

std::string zmodemStreamFault(const std::string& bytes) {
    return ZmodemReader(bytes).fault();
}

}  // namespace clitest
