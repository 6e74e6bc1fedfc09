// SPDX-License-Identifier: MIT
// ZMT64 against itself over a virtual null-modem that flips and drops
// characters in both directions, over many seeds: a transfer may fail, but a
// file the receiver reports as complete is always exactly the file sent, and
// a receiver that reports success holds the whole batch.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/zmodem/zmodem_pair.h"

namespace zmtest {
namespace {

struct Noise {
    const char* name;
    int32_t flipsToReceiver, dropsToReceiver;  // per million characters the sender writes
    int32_t flipsToSender, dropsToSender;      // per million characters the receiver writes
};

void PrintTo(const Noise& n, std::ostream* os) {
    *os << n.name;
}

constexpr int kSeeds = 12;
constexpr int kFiles = 3;
constexpr uint32_t kRunLimitMs = 900000;

class NoisyLine : public ZmodemPair, public ::testing::WithParamInterface<Noise> {};

TEST_P(NoisyLine, NoWrongFileIsReportedComplete) {
    const Noise& n = GetParam();
    int delivered = 0, filesDone = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::vector<std::string> contents;
        std::string list;
        for (int f = 0; f < kFiles; ++f) {
            std::size_t size = static_cast<std::size_t>((seed * 7919 + f * 104729) % 40000);
            contents.push_back(randomBytes(size, static_cast<uint32_t>(seed * 10 + f)));
            std::string name = "s" + std::to_string(seed) + "f" + std::to_string(f);
            writeSource(name, contents.back());
            list += (list.empty() ? "" : ",") + name;
        }
        ASSERT_EQ(SetLineFaults(kSender, n.flipsToReceiver, n.dropsToReceiver, seed), 0);
        ASSERT_EQ(SetLineFaults(kReceiver, n.flipsToSender, n.dropsToSender, seed + 1000), 0);
        Outcome outcome = run(list.c_str(), 0, 0, kRunLimitMs);
        int done = zmGetParameter(kReceiver, ZM_GET_FILES_DONE);
        // Files complete in the order sent: each one counted must be exact.
        for (int f = 0; f < done && f < kFiles; ++f) {
            std::string name = "s" + std::to_string(seed) + "f" + std::to_string(f);
            EXPECT_EQ(received(name), contents[static_cast<std::size_t>(f)])
                << n.name << " seed " << seed << ": " << name << " reported complete";
        }
        if (outcome.receiver == 0) {
            EXPECT_EQ(done, kFiles) << n.name << " seed " << seed << "\n" << messages(kReceiver);
            ++delivered;
        }
        if (outcome.sender == 0) {
            EXPECT_EQ(zmGetParameter(kSender, ZM_GET_FILES_DONE), kFiles);
        }
        EXPECT_EQ(zmGetParameter(kSender, ZM_GET_STATE), 0);
        EXPECT_EQ(zmGetParameter(kReceiver, ZM_GET_STATE), 0);
        filesDone += done;
        messages(kSender);
        messages(kReceiver);
    }
    std::printf("%s: %d of %d batches delivered, %d of %d files complete\n", n.name, delivered,
                kSeeds, filesDone, kSeeds * kFiles);
}

const Noise kNoises[] = {
    {"Clean", 0, 0, 0, 0},
    {"FlipsToReceiver", 300, 0, 0, 0},
    {"DropsToReceiver", 0, 300, 0, 0},
    {"FlipsAndDropsBothWays", 200, 200, 2000, 2000},
    {"HeavyNoise", 2000, 1000, 5000, 5000},
};
INSTANTIATE_TEST_SUITE_P(Faults, NoisyLine, ::testing::ValuesIn(kNoises),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
