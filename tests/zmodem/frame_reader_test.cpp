// SPDX-License-Identifier: MIT
// The frame reader, fed transcripts: the events it gives, the header or
// subpacket each carries, and how it gets back into step after damage.
#include "zmodem/frame_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"
#include "zmodem/frame_codes.h"
#include "zmodem/frame_writer.h"

namespace zmt {
namespace {

// Builds transcripts with the writer (its bytes are checked against lrzsz's
// in frame_writer_test.cpp).
class Transcript {
  public:
    // The cases are built before any test runs: the CRC tables first.
    Transcript() {
        xfer::buildCrcTable();
        xfer::buildCrc32Table();
        // out_ points into this object's own bytes_, so a copy would go on writing into the
        // original. The cases therefore build each transcript in one chained expression and keep
        // only the string from str().
        out_ = OutputBuffer{bytes_, static_cast<int32_t>(sizeof bytes_)};
    }
    // Appends a header in hex form. Like the other builders it returns the object itself, so
    // frames are chained in the order they go over the line.
    Transcript& hex(uint8_t type, uint32_t position) {
        uint8_t h[4];
        positionHeader(h, position);
        appendHexHeader(out_, type, h);
        return *this;
    }
    // Appends a header in binary form; crc32 chooses between the 32-bit and the 16-bit check.
    // Subpackets that follow are given the same choice in the cases below.
    Transcript& binary(uint8_t type, uint32_t position, bool crc32) {
        uint8_t h[4];
        positionHeader(h, position);
        appendBinaryHeader(out_, escaper_, type, h, crc32);
        return *this;
    }
    // Appends d as one subpacket closed by the end code. An empty d is allowed and gives a
    // subpacket with no data, as in Binary16HeaderAndSubpackets.
    Transcript& data(const std::string& d, uint8_t end, bool crc32) {
        appendSubpacket(out_, escaper_, reinterpret_cast<const uint8_t*>(d.data()),
                        static_cast<int32_t>(d.size()), end, crc32);
        return *this;
    }
    // Appends bytes as they are, with no escaping and no CRC, for input the writer would not
    // produce itself.
    Transcript& raw(const std::string& r) {
        appendRaw(out_, reinterpret_cast<const uint8_t*>(r.data()), static_cast<int32_t>(r.size()));
        return *this;
    }
    // Flips one bit of the byte at index from the end.
    Transcript& flipFromEnd(int32_t back) {
        // 1 means the last byte written so far, so back must lie between 1 and the current length.
        // Frames chained afterwards stay whole, which lets a case check that the reader recovers.
        out_.bytes[out_.length - back] ^= 0x01;
        return *this;
    }
    std::string str() const {
        // Copies by length, so zero bytes survive, and the string stays valid after the transcript
        // is gone.
        return std::string(reinterpret_cast<const char*>(out_.bytes),
                           static_cast<std::size_t>(out_.length));
    }

  private:
    uint8_t bytes_[4 * kMaxSubpacket];
    OutputBuffer out_{};
    Escaper escaper_;
};

// What the reader reported, in a form that compares and prints well.
std::string describe(const FrameReader& r, FrameEvent e) {
    switch (e) {
        case FrameEvent::Header:
            // Type and position in decimal. The position's lowest byte comes first in the header:
            // 00 00 00 23 is 0x23000000, so a type 1 header prints as H1@587202560.
            return "H" + std::to_string(r.type) + "@" + std::to_string(headerPosition(r.header));
        case FrameEvent::BadHeader:
            return "badH";
        case FrameEvent::Data:
            // The letter after D is the end code itself, so "ab" closed by kZcrcg prints as Di:ab.
            return "D" + std::string(1, static_cast<char>(r.end)) + ":" +
                   std::string(reinterpret_cast<const char*>(r.data),
                               static_cast<std::size_t>(r.dataLength));
        case FrameEvent::BadData:
            return "badD";
        case FrameEvent::Cancel:
            return "CAN";
        case FrameEvent::None:
            // The test skips None, so a "?" in a result means an event this switch does not know.
            break;
    }
    return "?";
}

// One transcript and the exact list of events it must give, written as describe prints them.
struct ReaderCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string transcript;
    std::vector<std::string> events;
    // Must be at least 1, or the test's loop would not advance.
    int32_t pieceSize;  // bytes handed over per call: frames split anywhere
};

// Found by GoogleTest through the namespace of ReaderCase; a failure then shows the case's name
// and not its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameReading : public ::testing::TestWithParam<ReaderCase> {
  protected:
    // The reader checks CRCs as well, so the tables are built here without relying on a Transcript
    // having done it.
    static void SetUpTestSuite() {
        xfer::buildCrcTable();
        xfer::buildCrc32Table();
    }
};

TEST_P(FrameReading, GivesTheseEvents) {
    const ReaderCase& c = GetParam();
    static uint8_t data[kMaxSubpacket + 1];
    FrameReader reader;
    // The reader stores subpacket bytes through this pointer, so it is set before the first
    // readFrames call.
    reader.data = data;
    std::vector<std::string> got;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.transcript.data());
    auto total = static_cast<int32_t>(c.transcript.size());
    for (int32_t start = 0; start < total; start += c.pieceSize) {
        // The last piece may be shorter: 61 bytes in pieces of 5 make 12 full pieces and one of a
        // single byte. The reader is kept from piece to piece, so a frame may be cut anywhere.
        int32_t piece = std::min(c.pieceSize, total - start);
        int32_t offset = 0;
        while (offset < piece) {
            int32_t used = 0;
            // One call reports at most one event and sets used to the bytes it consumed, so the
            // rest of the piece is offered again. With "badH" and "H9@4096" in one piece of 64, a
            // single call per piece would lose the second event.
            FrameEvent e = readFrames(reader, bytes + start + offset, piece - offset, used);
            offset += used;
            // Described at once, because the next call may overwrite the header and data. None
            // means the piece ran out before anything was complete.
            if (e != FrameEvent::None) got.push_back(describe(reader, e));
        }
    }
    EXPECT_EQ(got, c.events);
}

// One byte more than a subpacket may hold. It must stand before kReaderCases, which uses it while
// being initialised.
const std::string kLong(kMaxSubpacket + 1, 'x');

// Literals are split after a hex escape where the next character is also a hex digit: "\x18B01"
// would be read as one long escape. Strings with zero bytes are given their length for the same
// reason as in the expected events, where the zero must count. In the parity case 0xb0 is '0' and
// 0xe2 is 'b' with the top bit set, and 0x93 is XOFF likewise. In FlowControlInsideDataIsNoise,
// substr(1) drops the 'a' already sent raw, so the CRC still covers "ab".
const ReaderCase kReaderCases[] = {
    {"HexHeaderOfRz",
     "rz\r**\x18"
     "B0100000023be50\r\x8a\x11",
     {"H1@587202560"},
     64},
    {"HexHeaderUpperCaseDigits",
     "**\x18"
     "B0100000023BE50\r\x8a",
     {"H1@587202560"},
     64},
    // As from a line that sets the parity bit and a flow control that
    // slips XON and XOFF in.
    {"HexHeaderThroughFlowControlAndParity",
     "**\x18"
     "B\xb0"
     "1\x11"
     "000000\x93"
     "23\xe2"
     "e50\r\x8a",
     {"H1@587202560"},
     4},
    {"HexHeaderWithBadCrc",
     "**\x18"
     "B0100000023be51\r\x8a",
     {"badH"},
     64},
    {"HexHeaderWithBadDigit",
     "**\x18"
     "B01000g0023be50\r\x8a",
     {"badH"},
     64},
    {"GarbageBeforeHeader",
     "noise*\x18"
     "x" +
         Transcript().hex(kZrpos, 4096).str(),
     {"badH", "H9@4096"},
     64},
    {"Binary16HeaderAndSubpackets",
     Transcript()
         .binary(kZdata, 0, false)
         .data("ab", kZcrcg, false)
         .data("c", kZcrcq, false)
         .data("", kZcrce, false)
         .str(),
     {"H10@0", "Di:ab", "Dj:c", "Dh:"},
     1},
    {"Binary32HeaderAndSubpacket",
     Transcript()
         .binary(kZfile, 0, true)
         .data(std::string("name\0"
                           "12 0 0",
                           12),
               kZcrcw, true)
         .hex(kZfin, 0)
         .str(),
     {"H4@0",
      std::string("Dk:name\0"
                  "12 0 0",
                  15),
      "H8@0"},
     7},
    {"EscapedBytesComeBack",
     Transcript()
         .binary(kZdata, 0x18181818, true)
         .data(std::string("\x18\x11\x13\xff\x7f\r", 6), kZcrce, true)
         .str(),
     {"H10@404232216", std::string("Dh:\x18\x11\x13\xff\x7f\r", 9)},
     3},
    {"ZrubEscapes",
     Transcript()
         .binary(kZdata, 0, false)
         .raw("\x18l\x18m\x18h"
              "\x1a"
              "\x68")
         .str(),
     {"H10@0", "Dh:\x7f\xff"},
     64},
    {"FlowControlInsideDataIsNoise",
     Transcript().binary(kZdata, 0, false).raw("a\x11\x93\x13").str() +
         Transcript().data("ab", kZcrce, false).str().substr(1),
     {"H10@0", "Dh:ab"},
     64},
    {"DamagedSubpacketThenNextHeader",
     Transcript()
         .binary(kZdata, 0, true)
         .data("hello", kZcrcg, true)
         .flipFromEnd(3)
         .hex(kZeof, 5)
         .str(),
     {"H10@0", "badD", "H11@5"},
     64},
    {"DamagedBinaryHeader",
     Transcript().binary(kZdata, 0, true).flipFromEnd(2).hex(kZfin, 0).str(),
     {"badH", "H8@0"},
     64},
    {"TooLongSubpacket",
     Transcript().binary(kZdata, 0, false).data(kLong, kZcrce, false).str(),
     {"H10@0", "badD"},
     4096},
    {"FiveCanCancel", "\x18\x18\x18\x18\x18\x08\x08\x08", {"CAN"}, 64},
    {"CancelInsideData",
     Transcript().binary(kZdata, 0, false).raw("abc").str() + "\x18\x18\x18\x18\x18\x18",
     {"H10@0", "CAN"},
     2},
    // Captured from "sz -e" (every control character escaped) to rz.
    {"SzZsinitAfterHexHeader",
     std::string("**\x18"
                 "B0200000040"
                 "0c47\r\x8a\x11\x18\x40\x18\x6b\xdd\xcd\x11",
                 29),
     {"H2@1073741824", std::string("Dk:\0", 4)},
     64},
    {"SzZfile",
     std::string("*\x18"
                 "C\x18"
                 "D\x18@\x18@\x18@\x18@\xdd"
                 "Q\xa2"
                 "3a.txt\x18@3 15310606433 "
                 "100644 0 1 3\x18@\x18k\x18\xd2\xd4\xb5\x18\\\x11",
                 61),
     {"H4@0", std::string("Dk:a.txt\0"
                          "3 15310606433 100644 0 1 3\0",
                          36)},
     5},
    {"SzZdata",
     std::string("*\x18"
                 "C\x18J\x18@\x18@\x18@\x18@\xbc\xef\x18\xd2\x18\xcchi\x18J\x18h\xbf\xf1V!",
                 29),
     {"H10@0", "Dh:hi\n"},
     64},
    {"UnknownFrameType",
     "**\x18"
     "B1400000000"
     "8d5c"
     "\r\x8a",
     {"badH"},
     64},
};
// Each case becomes a test of its own, named after it, so one can be run alone with a filter such
// as *ZrubEscapes.
INSTANTIATE_TEST_SUITE_P(Transcripts, FrameReading, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmt
