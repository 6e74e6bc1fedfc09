// SPDX-License-Identifier: MIT
// The echo of the text into the message queue: lines end at LF, CR is
// ignored, long lines go out in pieces of 128 characters, and a slot holds a
// full piece with its terminator without anything written past it.
#include <cstring>

#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

struct EchoCase {
    const char* name;
    std::string text;  // sent as a file with echo on
    std::vector<std::string> lines;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

using TlnEchoLineTest = TextTransferTest;

class TlnEchoTest : public TextTransferTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(TlnEchoTest, SentTextIsEchoedLineByLine) {
    const EchoCase& c = GetParam();
    tlInit(kPort, 4096, 0);
    tlStartTx(writeFile("echo.txt", c.text).c_str(), 0, 0, 1);
    runToEnd();
    std::vector<std::string> expected = c.lines;
    expected.push_back("/// " + std::to_string(c.text.size()) + " bytes transmitted");
    EXPECT_EQ(takeMessages(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnEchoTest,
    ::testing::Values(
        EchoCase{"CrIgnored", "a\r\rb\r\nc\n", {"ab", "c", ""}},
        EchoCase{"EmptyLines", "\n\n", {"", "", ""}},
        EchoCase{"Line127", std::string(127, 'x') + "\n", {std::string(127, 'x'), ""}},
        // A full piece of 128 is queued whole; the LF after it ends an empty line.
        EchoCase{"Line128", std::string(128, 'x') + "\n", {std::string(128, 'x'), "", ""}},
        EchoCase{"Line300",
                 std::string(300, 'y'),
                 {std::string(128, 'y'), std::string(128, 'y'), std::string(44, 'y')}}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return info.param.name; });

TEST_F(TlnEchoLineTest, FullEchoPieceStaysInsideItsSlot) {
    std::memset(ctx().messages, '#', sizeof ctx().messages);
    for (int i = 0; i < tln::kEchoLineLimit; ++i) tln::echoChar('e');
    EXPECT_EQ(ctx().msgCount, 1);
    EXPECT_EQ(std::string(ctx().messages[0]), std::string(128, 'e'));
    EXPECT_EQ(ctx().messages[0][128], '\0');
    EXPECT_EQ(std::string(ctx().messages[1], tln::kMessageSlotSize),
              std::string(tln::kMessageSlotSize, '#'));

    // The whole piece needs TL_MESSAGE_SIZE; a smaller buffer gets it cut.
    char text[TL_MESSAGE_SIZE + 1];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(tlGetMessage(text, TL_MESSAGE_SIZE), 1);
    EXPECT_EQ(std::string(text), std::string(128, 'e'));
    EXPECT_EQ(text[TL_MESSAGE_SIZE], '#');
    for (int i = 0; i < tln::kEchoLineLimit; ++i) tln::echoChar('f');
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(tlGetMessage(text, 128), 1);
    EXPECT_EQ(std::string(text, 129), std::string(128, 'f') + "#");
}

// The echo line lives across transfers: what an aborted capture left begins
// the next echoed line.
TEST_F(TlnEchoLineTest, UnfinishedEchoLineCarriesIntoTheNextTransfer) {
    tlInit(kPort, 4096, 0);
    tlStartRx(path("in.txt").c_str(), 26, 1, 1, 1);
    step();  // 300
    step();  // 301
    line_->feed("ab");
    step();  // 302
    step();  // 303
    tlAbort();
    takeMessages();
    tlStartTx(writeFile("out.txt", "cd\nef").c_str(), 0, 0, 1);
    runToEnd();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"abcd", "ef", "/// 5 bytes transmitted"}));
}

}  // namespace
}  // namespace tlntest
