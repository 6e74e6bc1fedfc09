/* SPDX-License-Identifier: MIT */
// Tools of the sending tests: the expected byte stream of each kind of
// packet, built here independently of the library's own block checks, and a
// scripted receiver that answers each complete packet or EOT the sender has
// written, as a well-behaved receiver would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/platform.h"
#include "tests/support/scripted_line.h"

namespace bkttest {

constexpr char kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

inline uint16_t referenceCrc(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char b : data) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

inline std::string checkBytes(char ncg, const std::string& data) {
    if (ncg == kNak) {
        unsigned sum = 0;
        for (unsigned char b : data) sum += b;
        return std::string(1, static_cast<char>(sum & 0xFF));
    }
    uint16_t crc = referenceCrc(data);
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

// One packet: header by data size, number, complement, data, check.
inline std::string packet(char ncg, int number, const std::string& data) {
    std::string out;
    out += data.size() == 1024 ? kStx : kSoh;
    out += static_cast<char>(number & 0xFF);
    out += static_cast<char>(255 - (number & 0xFF));
    return out + data + checkBytes(ncg, data);
}

// Packet 0 of a batch: name, zero, the size text (decimal size, then the
// modification time and mode in octal), zeros.
inline std::string headerPacket(char ncg, const std::string& name, const std::string& sizeText) {
    std::string data = name + '\0' + sizeText;
    data.resize(data.size() + 1 > 128 ? 1024 : 128, '\0');
    return packet(ncg, 0, data);
}

// The size text a sender writes for the file at path: its size and, after
// blanks, its modification time and mode in octal.
inline std::string sizeTextOf(const std::string& path, long size) {
    platform::FileInfo info{};
    if (!platform::fileInfo(path.c_str(), info)) return std::to_string(size);
    char fields[64];
    std::snprintf(fields, sizeof fields, "%ld %llo %o", size,
                  static_cast<unsigned long long>(info.modified), info.mode);
    return fields;
}

inline std::string endOfBatchPacket(char ncg) {
    return packet(ncg, 0, std::string(128, '\0'));
}

// The data packets of content as sent without any NAK: 1024-byte blocks
// while oneK and at least 1024 bytes remain, the last block padded.
inline std::string dataPackets(char ncg, const std::string& content, bool oneK, char pad = 0x1A) {
    std::string out;
    std::size_t offset = 0;
    int number = 1;
    do {
        std::size_t remaining = content.size() - offset;
        std::size_t block = oneK && remaining >= 1024 ? 1024 : 128;
        std::string data = content.substr(offset, block);
        data.resize(block, pad);
        out += packet(ncg, number++, data);
        offset += block;
    } while (offset < content.size());
    return out;
}

// Answers what the sender writes: after each complete packet ACK (nothing in
// 'G' mode), followed by the startup character again after a batch's packet
// 0; after EOT, ACK and in batch mode the startup character for the next
// file. Replies for particular units (counted from 0 in the order written)
// can be scripted instead.
class ScriptedReceiver {
  public:
    ScriptedReceiver(testsupport::ScriptedLine& line, char ncg, bool batch)
        : line_(line), ncg_(ncg), batch_(batch), expectHeader_(batch) {}

    void start() { line_.feed(std::string(1, ncg_)); }

    // Instead of the usual reply, answer unit number `unit` with `reply`.
    void replyTo(int unit, std::string reply) { scripted_[unit] = std::move(reply); }
    // Besides the reply to `unit`, `later` becomes readable afterMs later.
    void alsoAfter(int unit, uint32_t afterMs, std::string later) {
        delayed_[unit] = {afterMs, std::move(later)};
    }

    // Reads what the sender has written since the last poll and answers each
    // complete unit.
    void poll() {
        const std::string& w = line_.written();
        while (consumed_ < w.size()) {
            char head = w[consumed_];
            std::size_t length = 1;
            if (head == kSoh || head == kStx) {
                length = 3 + (head == kStx ? 1024 : 128) + (ncg_ == kNak ? 1 : 2);
                if (w.size() - consumed_ < length) return;
            }
            std::string unit = w.substr(consumed_, length);
            consumed_ += length;
            units.push_back(unit);
            answer(unit);
        }
    }

    std::vector<std::string> units;  // packets and single characters, in order

  private:
    void answer(const std::string& unit) {
        int index = static_cast<int>(units.size()) - 1;
        answerAtOnce(index, unit);
        auto delayed = delayed_.find(index);
        if (delayed != delayed_.end()) {
            line_.feedAt(platform::tickCount() + delayed->second.first, delayed->second.second);
        }
    }

    void answerAtOnce(int index, const std::string& unit) {
        auto scripted = scripted_.find(index);
        if (scripted != scripted_.end()) {
            line_.feed(scripted->second);
            return;
        }
        char head = unit[0];
        if (head == kEot) {
            line_.feed(batch_ ? std::string{kAck, ncg_} : std::string{kAck});
            expectHeader_ = batch_;
            return;
        }
        if (head != kSoh && head != kStx) return;
        bool header = expectHeader_;
        bool announcesFile = header && unit[3] != '\0';
        if (header) expectHeader_ = false;
        std::string reply = ncg_ == 'G' ? "" : std::string{kAck};
        if (announcesFile) reply += ncg_;
        line_.feed(reply);
    }

    testsupport::ScriptedLine& line_;
    char ncg_;
    bool batch_;
    bool expectHeader_;
    std::size_t consumed_ = 0;
    std::map<int, std::string> scripted_;
    std::map<int, std::pair<uint32_t, std::string>> delayed_;
};

}  // namespace bkttest
