// SPDX-License-Identifier: MIT
// Text files: a sender with ZM_TX_TEXT adds a CR before every LF that has
// none; a receiver with ZM_RX_TEXT makes every CR LF into LF, and one
// without keeps what came, as rz does. A lone CR stays either way. On a
// damaged line the sender's repositions are in the converted stream, and
// the file is still exact.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/zmodem/zmodem_pair.h"

namespace zmtest {
namespace {

// LF lines, CR LF lines, a lone CR, empty lines, a CR at the very end.
std::string sampleText() {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "line " + std::to_string(i);
        text += (i % 7 == 0) ? "\r\n" : (i % 11 == 0) ? "\rcarriage\n" : "\n";
        if (i % 13 == 0) text += "\n\n";
    }
    return text + "no newline at the end\r";
}

std::string withLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

struct TextCase {
    const char* name;
    int32_t txOptions;
    int32_t rxOptions;
    int32_t subpacket;
    std::string content;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TextFiles : public ZmodemPair, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextFiles, ArriveWithLocalLineEnds) {
    const TextCase& c = GetParam();
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, c.subpacket);
    writeSource("notes.txt", c.content);
    Outcome outcome = run("notes.txt", c.txOptions, c.rxOptions);
    ASSERT_EQ(outcome.sender, 0) << messages(kSender);
    ASSERT_EQ(outcome.receiver, 0) << messages(kReceiver);
    EXPECT_EQ(received("notes.txt"), c.expected);
    if (c.txOptions & ZM_TX_TEXT) {
        EXPECT_EQ(zmGetParameter(kSender, ZM_GET_TX_BYTES),
                  static_cast<int32_t>(withCrLf(c.content).size()));
    }
}

const TextCase kTextCases[] = {
    {"TextBothEndsGivesLfLineEnds", ZM_TX_TEXT, ZM_RX_TEXT, 1024, sampleText(),
     withLf(sampleText())},
    // Subpacket boundaries fall everywhere in the text, also between a CR
    // and its LF.
    {"ShortSubpacketsSplitLineEnds", ZM_TX_TEXT, ZM_RX_TEXT, 32, sampleText(),
     withLf(sampleText())},
    {"PlainReceiverKeepsTheCrLf", ZM_TX_TEXT, 0, 32, sampleText(), withCrLf(sampleText())},
    {"ReceiverMakesCrLfIntoLf", 0, ZM_RX_TEXT, 32, "a\r\nb\rc\r\n\r\n\r", "a\nb\rc\n\n\r"},
    {"EmptyTextFile", ZM_TX_TEXT, ZM_RX_TEXT, 1024, "", ""},
};
INSTANTIATE_TEST_SUITE_P(Text, TextFiles, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Characters flipped and dropped towards the receiver: it asks for data
// again (ZRPOS) at positions of the converted stream, some of them between
// a CR and its LF. A file reported complete is exact.
TEST_F(ZmodemPair, TextResentAfterDamageArrivesExact) {
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, 64);
    const std::string text = sampleText();
    int delivered = 0, repositions = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        std::string name = "damaged" + std::to_string(seed) + ".txt";
        writeSource(name, text);
        ASSERT_EQ(SetLineFaults(kSender, 800, 400, seed), 0);
        Outcome outcome = run(name.c_str(), ZM_TX_TEXT, ZM_RX_TEXT, 900000);
        repositions += zmGetParameter(kSender, ZM_GET_ERRORS);
        if (zmGetParameter(kReceiver, ZM_GET_FILES_DONE) == 1) {
            EXPECT_EQ(received(name), withLf(text)) << "seed " << seed << "\n"
                                                    << messages(kReceiver);
        }
        if (outcome.receiver == 0) ++delivered;
        messages(kSender);
        messages(kReceiver);
    }
    EXPECT_GT(delivered, 0) << "no run got through";
    EXPECT_GT(repositions, 0) << "the damage never made the sender go back";
}

}  // namespace
}  // namespace zmtest
