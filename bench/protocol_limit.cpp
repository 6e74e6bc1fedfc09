// SPDX-License-Identifier: MIT
#include "bench/protocol_limit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace bench {
namespace {

constexpr double kHeaderChars = 3;  // SOH/STX, number, complement
constexpr double kCheckChars = 2;   // CRC-16 in every variant measured here
constexpr double kShortBlock = 128;
constexpr double kLongBlock = 1024;

using Part = double LimitParts::*;
struct Piece {
    double chars;
    Part part;
};

// Adds up the ideal exchange one message at a time. Each message waits for
// the one before it, as the protocols' replies do.
class Timeline {
  public:
    Timeline(double charsPerTick, double holdTicks) : q_(charsPerTick), holdTicks_(holdTicks) {}

    // Characters sent back-to-back one way; the other side acts on the last.
    void message(std::initializer_list<Piece> pieces) {
        double n = add(pieces);
        ticks_ += ticksFor(n);
    }
    // A packet whose check bytes follow the hold after its data was handed
    // over: the line is idle for whatever part of the hold its data does not fill.
    void heldPacket(std::initializer_list<Piece> data, Piece check) {
        double dataChars = add(data);
        add({check});
        parts_.holdIdle += std::max(0.0, holdTicks_ * q_ - dataChars);
        double dataTicks = ticksFor(dataChars);
        ticks_ += dataTicks <= holdTicks_ ? holdTicks_ + ticksFor(check.chars)
                                          : ticksFor(dataChars + check.chars);
    }

    Limit result() const { return Limit{parts_, ticks_}; }

  private:
    double add(std::initializer_list<Piece> pieces) {
        double n = 0;
        for (const Piece& piece : pieces) {
            parts_.*(piece.part) += piece.chars;
            n += piece.chars;
        }
        return n;
    }
    // The virtual null-modem delivers n characters sent at once on an idle
    // line only when the tick by which they have all crossed has come.
    double ticksFor(double n) const { return std::ceil(n / q_ - 1e-9); }

    double q_;
    double holdTicks_;
    double ticks_ = 0;
    LimitParts parts_;
};

}  // namespace

Limit protocolLimit(Protocol protocol, std::size_t fileBytes, double charsPerTick,
                    double holdTicks) {
    const ProtocolInfo& info = infoOf(protocol);
    const bool batch = info.batch != 0;
    const bool streaming = info.startup == 'G';
    const Part payload = &LimitParts::payload;
    const Part framing = &LimitParts::framing;
    const Part header = &LimitParts::headerPackets;
    const Part replies = &LimitParts::replies;
    const Part startup = &LimitParts::startup;
    const Part eot = &LimitParts::eot;
    Timeline line(charsPerTick, holdTicks);

    line.message({{1, startup}});
    if (batch) {
        // Packet 0 is the first packet of a batch file: held. Its ACK (none
        // in 'G' mode) and the new startup character go back-to-back.
        line.heldPacket({{kHeaderChars + kShortBlock, header}}, {kCheckChars, header});
        if (streaming) {
            line.message({{1, startup}});
        } else {
            line.message({{1, replies}, {1, startup}});
        }
    }

    // Data packets: 1K blocks while 1024 bytes or more remain (1K variants),
    // else 128; the last is padded. An empty XMODEM file still sends a block.
    std::vector<double> blocks;
    for (std::size_t left = fileBytes; left > 0;) {
        std::size_t block = info.oneK != 0 && left >= 1024 ? 1024 : 128;
        blocks.push_back(static_cast<double>(block));
        left -= std::min(left, block);
    }
    if (blocks.empty() && !batch) blocks.push_back(kShortBlock);

    double left = static_cast<double>(fileBytes);
    if (streaming) {
        // No replies: the data and the EOT fill the line as one stream.
        double data = 0, frame = 0;
        for (double block : blocks) {
            double d = std::min(block, left);
            left -= d;
            data += d;
            frame += kHeaderChars + kCheckChars + (block - d);
        }
        line.message({{data, payload}, {frame, framing}, {1, eot}});
    } else {
        bool first = true;
        for (double block : blocks) {
            double d = std::min(block, left);
            left -= d;
            double frame = kHeaderChars + (block - d);
            // Without batch mode packet 1 is the first packet: held.
            if (first && !batch) {
                line.heldPacket({{d, payload}, {frame, framing}}, {kCheckChars, framing});
            } else {
                line.message({{d, payload}, {frame + kCheckChars, framing}});
            }
            line.message({{1, replies}});
            first = false;
        }
        line.message({{1, eot}});
    }
    if (batch) {
        // The EOT's ACK and the startup character for the next file (here
        // the end of the batch), then the held end-of-batch packet and its ACK.
        line.message({{1, eot}, {1, startup}});
        line.heldPacket({{kHeaderChars + kShortBlock, header}}, {kCheckChars, header});
        // A 'G' sender takes every packet as acknowledged, this one too: the
        // transfer is over once the receiver has it, and its ACK is not awaited.
        if (!streaming) line.message({{1, replies}});
    } else {
        line.message({{1, eot}});
    }
    return line.result();
}

}  // namespace bench
