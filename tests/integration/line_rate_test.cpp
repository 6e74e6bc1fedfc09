// SPDX-License-Identifier: MIT
// Every protocol variant with the library's default settings at the usual
// line rates from 2400 to 921600 baud: each file arrives byte for byte and
// both ends agree that the transfer succeeded. Slow lines are where a sender's
// transmit queue holds a whole packet for longer than the protocol's waits.
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/integration/transfer_pair.h"

namespace integration {
namespace {

struct Mode {
    const char* name;
    char ncg;
    int32_t oneK;
    int32_t batch;
};

// Modes print as their names in test listings.
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

constexpr Mode kModes[] = {
    {"XmodemChecksum", 0x15, 0, 0}, {"XmodemCrc", 'C', 0, 0}, {"Xmodem1K", 'C', 1, 0},
    {"Ymodem", 'C', 1, 1},          {"YmodemG", 'G', 1, 1},
};

constexpr int32_t kBauds[] = {2400, 4800, 9600, 19200, 38400, 115200, 921600};

// An odd-sized file of several packets first, so that the next file follows
// an EOT that waited behind a full transmit queue; then an empty file and one
// of exactly one 1K block.
struct RateFile {
    const char* name;
    std::size_t size;
};
const std::vector<RateFile> kFiles = {{"odd.bin", 5001}, {"empty.bin", 0}, {"whole.bin", 1024}};

using RateCase = std::tuple<Mode, int32_t>;

class LineRate : public TransferPair, public ::testing::WithParamInterface<RateCase> {
  protected:
    // A fresh cable at the case's rate, so that nothing of a previous run is
    // still on the line.
    void connectAt(int32_t baud) {
        ClosePort(kSender);
        ClosePort(kReceiver);
        ASSERT_EQ(ConnectPorts(kSender, kReceiver, baud / 10), 0);
    }
};

TEST_P(LineRate, DefaultSettingsDeliverEveryFile) {
    const Mode& mode = std::get<0>(GetParam());
    int32_t baud = std::get<1>(GetParam());
    uint32_t seed = 40;
    for (const RateFile& f : kFiles) writeSource(f.name, randomBytes(f.size, seed++));

    if (mode.batch) {
        connectAt(baud);
        Outcome o = run("odd.bin,empty.bin,whole.bin", mode.oneK, 1, mode.ncg, nullptr);
        EXPECT_EQ(o.sender, 0);
        EXPECT_EQ(o.receiver, 0);
        seed = 40;
        for (const RateFile& f : kFiles) {
            EXPECT_TRUE(receivedExists(f.name)) << f.name;
            EXPECT_TRUE(received(f.name) == randomBytes(f.size, seed++)) << f.name;
        }
        return;
    }
    // XMODEM carries one file per transfer.
    seed = 40;
    for (const RateFile& f : kFiles) {
        connectAt(baud);
        std::string copy = std::string("copy-") + f.name;
        Outcome o = run(f.name, mode.oneK, 0, mode.ncg, copy.c_str());
        EXPECT_EQ(o.sender, 0) << f.name;
        EXPECT_EQ(o.receiver, 0) << f.name;
        EXPECT_TRUE(received(copy) == paddedXmodem(randomBytes(f.size, seed++))) << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Integration, LineRate,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kBauds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace integration
