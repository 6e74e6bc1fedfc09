// SPDX-License-Identifier: MIT
// The frame writer: the CRC known answers, hex headers as lrzsz writes them,
// which bytes are escaped, and binary headers and subpackets.
#include "zmodem/frame_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transfer_common/crc16.h"
#include "transfer_common/crc32.h"
#include "zmodem/frame_codes.h"

namespace zmt {
namespace {

class FrameWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        xfer::buildCrcTable();
        xfer::buildCrc32Table();
        out_ = OutputBuffer{buffer_, static_cast<int32_t>(sizeof buffer_)};
    }
    std::string written() const {
        return std::string(reinterpret_cast<const char*>(out_.bytes),
                           static_cast<std::size_t>(out_.length));
    }
    uint8_t buffer_[4 * kMaxSubpacket];
    OutputBuffer out_{};
    Escaper escaper_;
};

// The check values of the two CRCs over "123456789".
TEST_F(FrameWriter, CrcKnownAnswers) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(xfer::blockCrc(digits, 9), 0x31C3);
    EXPECT_EQ(xfer::crc32(digits, 9), 0xCBF43926u);
    // A block followed by its own CRC, least significant byte first, leaves
    // the residue that receivers test for.
    uint8_t block[13];
    std::memcpy(block, digits, 9);
    uint32_t crc = xfer::crc32(digits, 9);
    for (int i = 0; i < 4; ++i) block[9 + i] = static_cast<uint8_t>(crc >> (8 * i));
    EXPECT_EQ(xfer::crc32Update(xfer::kCrc32Initial, block, 13), xfer::kCrc32Residue);
}

struct HexCase {
    const char* name;
    uint8_t type;
    uint32_t position;
    std::string expected;  // as lrzsz writes it (captured from rz and sz)
};

class HexHeaders : public FrameWriter, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexHeaders, MatchTheCapturedBytes) {
    const HexCase& c = GetParam();
    uint8_t header[4];
    positionHeader(header, c.position);
    appendHexHeader(out_, c.type, header);
    EXPECT_EQ(written(), c.expected);
}

const HexCase kHexCases[] = {
    // sz's first header (after "rz\r").
    {"Zrqinit", kZrqinit, 0,
     std::string("**\x18"
                 "B00000000000000\r\x8a\x11",
                 21)},
    // rz's ZRINIT: full duplex, overlapped I/O, CRC-32 (ZF0 0x23), no buffer limit.
    {"ZrinitOfRz", kZrinit, 0x23000000u,
     std::string("**\x18"
                 "B0100000023be50\r\x8a\x11",
                 21)},
    // ZFIN and ZACK end without the XON.
    {"ZfinHasNoXon", kZfin, 0,
     std::string("**\x18"
                 "B0800000000022d\r\x8a",
                 20)},
};
INSTANTIATE_TEST_SUITE_P(Captured, HexHeaders, ::testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
    const char* name;
    std::string data;
    bool escapeControl;
    std::string expected;
};

class Escaping : public FrameWriter, public ::testing::WithParamInterface<EscapeCase> {};

// The data part of a subpacket (what comes before ZDLE and the end).
TEST_P(Escaping, EscapesExactlyTheseBytes) {
    const EscapeCase& c = GetParam();
    escaper_.escapeControl = c.escapeControl;
    appendSubpacket(out_, escaper_, reinterpret_cast<const uint8_t*>(c.data.data()),
                    static_cast<int32_t>(c.data.size()), kZcrcg, false);
    std::string got = written();
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(got.substr(c.expected.size(), 2), std::string("\x18i"));
    EXPECT_EQ(escapedLength(reinterpret_cast<const uint8_t*>(c.data.data()),
                            static_cast<int32_t>(c.data.size()), c.escapeControl),
              static_cast<int64_t>(c.expected.size()));
}

const EscapeCase kEscapeCases[] = {
    {"ZdleAndFlowControl", std::string("\x18\x10\x11\x13\x90\x91\x93", 7), false,
     std::string("\x18X\x18P\x18Q\x18S\x18\xd0\x18\xd1\x18\xd3", 14)},
    {"PlainBytesPassAsTheyAre", std::string("A\x00\x01\x7f\xff*", 6), false,
     std::string("A\x00\x01\x7f\xff*", 6)},
    {"CrAfterAtSign", std::string("x\r@\r@\x8d", 6), false, std::string("x\r@\x18M@\x18\xcd", 8)},
    {"AllControlWhenAsked", std::string("\x00\x1f\x80\x9f\x20\r", 6), true,
     std::string("\x18@\x18_\x18\xc0\x18\xdf\x20\x18M", 11)},
};
INSTANTIATE_TEST_SUITE_P(Bytes, Escaping, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame that does not fit is left out whole and the buffer says so.
TEST_F(FrameWriter, FrameThatDoesNotFitIsLeftOut) {
    uint8_t small[8];
    OutputBuffer out{small, static_cast<int32_t>(sizeof small)};
    uint8_t header[4] = {};
    appendHexHeader(out, kZrqinit, header);
    EXPECT_EQ(out.length, 0);
    EXPECT_TRUE(out.overflow);
}

}  // namespace
}  // namespace zmt
