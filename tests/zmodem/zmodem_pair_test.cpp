// SPDX-License-Identifier: MIT
// Both ends of ZMT64 against each other over the virtual null-modem, on the
// virtual clock: batches, every byte value, the frame options (CRC-16 only,
// escaped control characters, long subpackets, windows), resuming, and the
// receiver's refusals.
#include "tests/zmodem/zmodem_pair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace zmtest {
namespace {

struct OptionCase {
    const char* name;
    int32_t txOptions;
    int32_t rxOptions;
    int32_t subpacket;
    int32_t window;
    int32_t rxBuffer;
    int32_t crc32;
    int32_t crcBits;  // what the sender then uses
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class ZmodemOptions : public ZmodemPair, public ::testing::WithParamInterface<OptionCase> {};

// A batch with an empty file, a name with blanks, every byte value and runs
// of the bytes ZMODEM escapes arrives byte for byte under every option.
TEST_P(ZmodemOptions, BatchArrivesByteForByte) {
    const OptionCase& c = GetParam();
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, c.subpacket);
    zmSetParameter(0, ZM_SET_WINDOW, c.window);
    zmSetParameter(0, ZM_SET_RX_BUFFER, c.rxBuffer);
    zmSetParameter(0, ZM_SET_CRC32, c.crc32);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""},
        {"with blanks.txt", "a few words\r\n"},
        {"awkward.bin", awkwardBytes()},
        {"random.bin", randomBytes(70000, 7)},
    };
    std::string list;
    for (const auto& [name, content] : files) {
        writeSource(name, content);
        list += (list.empty() ? "" : ",") + name;
    }
    Outcome outcome = run(list.c_str(), c.txOptions, c.rxOptions);
    ASSERT_EQ(outcome.sender, 0) << messages(kSender);
    ASSERT_EQ(outcome.receiver, 0) << messages(kReceiver);
    for (const auto& [name, content] : files) EXPECT_EQ(received(name), content) << name;
    EXPECT_EQ(zmGetParameter(kReceiver, ZM_GET_FILES_DONE), 4);
    EXPECT_EQ(zmGetParameter(kSender, ZM_GET_FILES_DONE), 4);
    EXPECT_EQ(zmGetParameter(kSender, ZM_GET_CRC_BITS), c.crcBits);
    EXPECT_EQ(zmGetParameter(kSender, ZM_GET_PEER_BUFFER), c.rxBuffer);
}

const OptionCase kOptionCases[] = {
    {"Defaults", 0, 0, 1024, 0, 0, 1, 32},
    {"Crc16Only", 0, 0, 1024, 0, 0, 0, 16},
    {"SenderEscapesControl", ZM_TX_ESCAPE_CONTROL, 0, 1024, 0, 0, 1, 32},
    {"ReceiverAsksForEscapes", 0, ZM_RX_ESCAPE_CONTROL, 1024, 0, 0, 1, 32},
    {"LongSubpackets", 0, 0, 8192, 0, 0, 1, 32},
    {"ShortSubpackets", 0, 0, 32, 0, 0, 1, 32},
    {"SenderWindow", 0, 0, 1024, 4096, 0, 1, 32},
    {"ReceiverBuffer", 0, 0, 1024, 0, 2048, 1, 32},
    {"NoAutoStart", ZM_TX_NO_AUTOSTART, 0, 1024, 0, 0, 1, 32},
};
INSTANTIATE_TEST_SUITE_P(Options, ZmodemOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
