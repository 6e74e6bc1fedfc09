// SPDX-License-Identifier: MIT
// The text of packet 0: what the sender lays out (name, size, modification
// time and mode, the block size that holds them) and what the receiver reads
// back from the fields after the size, malformed ones included.
#include "block_transfer/header_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

namespace {

using bkt::FileDetails;

struct LayoutCase {
    const char* name;
    std::string fileName;
    int32_t size;
    FileDetails details;
    // When false, the block stays at 128 bytes and the fields or the name must give way; when
    // true, a 1024-byte block may be used.
    bool longAllowed;
    int32_t blockSize;
    std::string text;  // the block's bytes up to its trailing zeros
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayout, PutsNameAndFieldsInTheSmallestBlockThatHoldsThem) {
    const LayoutCase& c = GetParam();
    char fields[81];
    // The length of the size's digits is passed separately so that the layout can drop the time
    // and mode after them and still send the size.
    int32_t sizeLength = static_cast<int32_t>(std::to_string(c.size).size());
    int32_t length = bkt::formatSizeFields(fields, sizeof fields, c.size, c.details);
    EXPECT_EQ(length, static_cast<int32_t>(std::string(fields).size()));
    uint8_t block[1024];
    // Filling the block with 0xEE exposes bytes the layout forgets to set. The unused tail must be
    // zeros, because the comparison below covers the whole block.
    std::fill(std::begin(block), std::end(block), 0xEE);
    int32_t blockSize =
        bkt::layOutHeaderPacket(block, c.fileName.c_str(), fields, sizeLength, c.longAllowed);
    EXPECT_EQ(blockSize, c.blockSize);
    std::string expected = c.text;
    expected.resize(static_cast<std::size_t>(c.blockSize), '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<std::size_t>(blockSize)),
              expected);
}

// With ".bin" this name has 120 characters. Adding the zero byte and the 11 characters of "5 10
// 100755" gives 132, too many for 128, while the size alone gives 122 and fits.
const std::string kName116(116, 'n');
const std::string kName200(200, 'm');

// A block keeps at least one zero at its end. A name of 115, its zero byte and 11 characters of
// fields make 127 and fit in 128; a name of 116 makes 128 and needs the long block. When even the
// size does not fit, the name is cut: 121 characters, a zero byte and "12345" make 127. Times are
// written in octal, so 8 appears as 10, and a time of 0 is a real value, distinct from an unknown
// one.
INSTANTIATE_TEST_SUITE_P(
    Packet0, HeaderLayout,
    ::testing::Values(
        LayoutCase{"TimeAndModeInOctal",
                   "a.txt",
                   1500,
                   {1700000000, 0100644},
                   false,
                   128,
                   std::string("a.txt\0", 6) + "1500 14524770400 100644"},
        LayoutCase{"UnknownDetailsGiveTheSizeAlone",
                   "a.txt",
                   7,
                   {},
                   false,
                   128,
                   std::string("a.txt\0", 6) + "7"},
        LayoutCase{
            "TimeZero", "z", 0, {0, 0100600}, false, 128, std::string("z\0", 2) + "0 0 100600"},
        LayoutCase{"LongNameTakesALongBlock",
                   kName200 + ".bin",
                   5,
                   {8, 0100755},
                   true,
                   1024,
                   kName200 + ".bin" + std::string(1, '\0') + "5 10 100755"},
        LayoutCase{"LongNameWithoutLongBlocksDropsTheFields",
                   kName116 + ".bin",
                   5,
                   {8, 0100755},
                   false,
                   128,
                   kName116 + ".bin" + std::string(1, '\0') + "5"},
        LayoutCase{"NameTooLongForAnyBlockIsCut",
                   kName200,
                   12345,
                   {8, 0100755},
                   false,
                   128,
                   kName200.substr(0, 128 - 7) + std::string(1, '\0') + "12345"},
        LayoutCase{"NameThatJustFits",
                   std::string(115, 'f'),
                   1,
                   {8, 0100644},
                   false,
                   128,
                   std::string(115, 'f') + std::string(1, '\0') + "1 10 100644"},
        LayoutCase{"OneMoreCharacterNeedsTheLongBlock",
                   std::string(116, 'f'),
                   1,
                   {8, 0100644},
                   true,
                   1024,
                   std::string(116, 'f') + std::string(1, '\0') + "1 10 100644"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string text;  // what follows the name's zero byte
    // -1 here and in the mode stands for a field that was absent or malformed, which keeps it
    // apart from a time of 0.
    int64_t modified;
    int64_t mode;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderFields : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HeaderFields, AreReadOnlyWhenWellFormed) {
    const ParseCase& c = GetParam();
    FileDetails details = bkt::parseSizeFields(c.text.c_str());
    EXPECT_EQ(details.modified, c.modified);
    EXPECT_EQ(details.mode, c.mode);
}

// Fields are octal and separated by exactly one blank. A bad time also discards the mode, since
// the mode's place is then uncertain, but a bad mode leaves the time valid: "700 17 64z" still
// gives 017, which is 15. Whatever follows the mode is ignored. Twenty-one sevens are 63 one bits,
// exactly INT64_MAX, so a 22nd digit would overflow and is refused.
INSTANTIATE_TEST_SUITE_P(
    Packet0, HeaderFields,
    ::testing::Values(
        ParseCase{"SizeOnly", "700", -1, -1},
        ParseCase{"Lrzsz", "700 14467144733 100644 0 1 700", 014467144733, 0100644},
        ParseCase{"TimeOnly", "700 17", 017, -1}, ParseCase{"TimeAndMode", "1 0 644", 0, 0644},
        ParseCase{"NoSize", " 17 644", -1, -1}, ParseCase{"EmptyText", "", -1, -1},
        ParseCase{"DecimalDigitInTime", "700 1789 644", -1, -1},
        ParseCase{"LetterAfterTime", "700 17x 644", -1, -1},
        ParseCase{"TwoBlanks", "700  17 644", -1, -1}, ParseCase{"BadMode", "700 17 64z", 017, -1},
        ParseCase{"MissingMode", "700 17 ", 017, -1},
        ParseCase{"TimeTooLong", "1 " + std::string(22, '7') + " 644", -1, -1},
        ParseCase{"LongestTime", "1 " + std::string(21, '7') + " 644", INT64_MAX, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
