// SPDX-License-Identifier: MIT
// copyText, findChar, baseName, parseDecimal, buildPathName and fileLength.
#include "block_transfer/text_helpers.h"

#include <cstring>
#include <string>

#include "tests/block_transfer/bkt_fixture.h"

namespace bkttest {
namespace {

TEST(CopyText, CopiesAtMostMaxAndTerminates) {
    struct Case {
        const char* source;
        int32_t max;
        int32_t result;
        // The two-character case needs the explicit length of 3, because building a string from a
        // plain literal would stop at the embedded terminator and leave it unchecked.
        std::string stored;  // the destination's bytes up to and including index max
    };
    // A zero or negative max and a null source all return 0 and still leave an empty, terminated
    // string.
    for (const Case& c : {Case{"abc", 2, 2, std::string("ab\0", 3)}, Case{"abc", 5, 3, "abc"},
                          Case{"abc", 3, 3, "abc"}, Case{"", 4, 0, ""}, Case{"abc", 0, 0, ""},
                          Case{"abc", -1, 0, ""}, Case{nullptr, 4, 0, ""}}) {
        char destination[8];
        // The '#' fill makes untouched bytes visible: with max 2, "abc" becomes 'a', 'b', '\0',
        // and index 3 must still hold '#'.
        std::memset(destination, '#', sizeof destination);
        EXPECT_EQ(bkt::copyText(destination, c.source, c.max), c.result);
        EXPECT_EQ(std::string(destination, c.stored.size()), c.stored);
        EXPECT_EQ(destination[c.result], '\0');
        if (c.max == 2) {
            EXPECT_EQ(destination[3], '#') << "wrote exactly three characters";
        }
    }
}

TEST(FindChar, PositionsAndMisses) {
    const char* text = "a,b";
    EXPECT_EQ(bkt::findChar(text, ','), text + 1);
    EXPECT_EQ(bkt::findChar("ab", ','), nullptr);
    // The result is compared by address, so both sides must use the same array; two equal literals
    // need not share storage. Searching for '\0' finds the terminator at index 2 instead of
    // missing.
    const char* ab = "ab";
    EXPECT_EQ(bkt::findChar(ab, '\0'), ab + 2);
}

TEST(BaseName, LastComponent) {
    struct Case {
        std::string name;
        std::string base;
    };
    // Six characters over the limit: the base name keeps its first 64, which with the terminator
    // exactly fill the 65-byte destination.
    std::string seventy(70, 'x');
    for (const Case& c :
         {Case{"C:\\data\\report.txt", "report.txt"}, Case{"a/b:c", "c"}, Case{"dir\\", ""},
          Case{"plain", "plain"}, Case{"../../etc/passwd", "passwd"},
          Case{"/abs/" + seventy, seventy.substr(0, 64)}}) {
        char destination[65];
        EXPECT_EQ(bkt::baseName(destination, c.name.c_str()), static_cast<int32_t>(c.base.size()));
        EXPECT_EQ(std::string(destination), c.base);
    }
}

// Digits above 2^31 - 1 do not overflow: they give kDecimalTooLarge (-1),
// which the receiver refuses instead of taking it as a size.
TEST(ParseDecimal, LeadingDigitsOnly) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits and look like a valid size. A sign or
    // leading space ends the digits at once, so 0 can also mean that no number was found.
    for (const Case& c :
         {Case{"2048", 2048}, Case{"2048 17", 2048}, Case{"", 0}, Case{"-5", 0}, Case{"+5", 0},
          Case{" 5", 0}, Case{"007", 7}, Case{"2147483647", 2147483647}, Case{"2147483648", -1},
          Case{"99999999999999999999", -1}, Case{"4294967296", -1}, Case{nullptr, 0}}) {
        EXPECT_EQ(bkt::parseDecimal(c.text), c.value) << (c.text ? c.text : "(null)");
    }
}

TEST(BuildPathName, JoinsDirectoryAndNameOrRefusesWhatDoesNotFit) {
    bkt::PortTransfer record{};
    std::string name = "file.bin";
    std::strcpy(record.fileList, name.c_str());
    // fileName points into fileList, so the later copy of the longest name takes effect without
    // setting it again.
    record.fileName = record.fileList;
    std::strcpy(record.directory, "/tmp/in/");
    ASSERT_TRUE(bkt::buildPathName(record));
    EXPECT_STREQ(bkt::pathName, "/tmp/in/file.bin");

    // The longest prefix and the longest name the record holds fit together;
    // a prefix without its terminator is refused, not cut.
    std::string dir(127, 'd');
    std::strcpy(record.directory, dir.c_str());
    std::string longest(1023, 'n');
    std::strcpy(record.fileList, longest.c_str());
    ASSERT_TRUE(bkt::buildPathName(record));
    EXPECT_EQ(std::string(bkt::pathName), dir + longest);
    std::memset(record.directory, 'd', sizeof record.directory);
    EXPECT_FALSE(bkt::buildPathName(record));
    // A refusal also clears the 1150-character path left by the previous call.
    EXPECT_STREQ(bkt::pathName, "");
    record.directory[0] = '\0';

    // Without a directory or a name.
    record.directory[0] = '\0';
    record.fileName = nullptr;
    // An empty path counts as success here, so only the return value tells it from a refusal.
    ASSERT_TRUE(bkt::buildPathName(record));
    EXPECT_STREQ(bkt::pathName, "");
}

using FileLengthTest = BktTest;

TEST_F(FileLengthTest, LengthKeepsThePosition) {
    std::string path = writeTempFile("len.bin", std::string(3000, 'z'));
    int32_t handle = platform::fileOpenRead(path.c_str());
    ASSERT_GT(handle, 0);
    // Offset 100 is neither the start nor the end, so a position left at 0 or 3000 would be
    // noticed.
    ASSERT_EQ(platform::fileSeek(handle, 100, platform::SeekFrom::Start), 100);
    EXPECT_EQ(bkt::fileLength(handle), 3000);
    EXPECT_EQ(platform::fileSeek(handle, 0, platform::SeekFrom::Current), 100);
    platform::fileClose(handle);
    // Failure gives -1, which stays distinct from the length 0 of an empty file.
    EXPECT_EQ(bkt::fileLength(9999), -1);
}

}  // namespace
}  // namespace bkttest
