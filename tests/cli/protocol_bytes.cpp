#include "tests/cli/protocol_bytes.h"

namespace clitest {
namespace {

constexpr char kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

std::string faultAt(const std::string& bytes, size_t at, const std::string& what) {
    std::string shown = bytes.substr(at, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    return what + " at byte " + std::to_string(at) + ": \"" + shown + "\"";
}

// Bytes of a packet's block check: the CRC-16 of a 'C' receiver, or the
// checksum. Only one of the two lengths leads on to a sensible next byte.
bool packetEndsAt(const std::string& bytes, size_t end) {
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
        size_t body = 3 + (c == kSoh ? 128 : 1024);
        if (at + 3 > bytes.size()) return faultAt(bytes, at, "a packet cut short");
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

}  // namespace clitest
