// SPDX-License-Identifier: MIT
// Our sender and our receiver against each other over the virtual null-modem:
// every variant delivers its files byte for byte, and on a noisy line a file
// is either delivered intact or the transfer fails with a code.
#include "tests/integration/transfer_pair.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace integration {
namespace {

struct SingleFileCase {
    const char* name;
    char ncg;
    int32_t oneK;
    std::size_t size;
};

// Cases print as their names in test listings.
void PrintTo(const SingleFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleFile : public TransferPair, public ::testing::WithParamInterface<SingleFileCase> {};

TEST_P(SingleFile, ArrivesWithTheSendersPadding) {
    const SingleFileCase& c = GetParam();
    std::string data = randomBytes(c.size, 7);
    writeSource("single.bin", data);
    Outcome o = run("single.bin", c.oneK, 0, c.ncg, "copy.bin");
    EXPECT_EQ(o.sender, 0);
    EXPECT_EQ(o.receiver, 0);
    EXPECT_TRUE(received("copy.bin") == paddedXmodem(data));
}

INSTANTIATE_TEST_SUITE_P(Integration, SingleFile,
                         ::testing::Values(SingleFileCase{"Checksum", 0x15, 0, 30000},
                                           SingleFileCase{"Crc", 'C', 0, 30001},
                                           SingleFileCase{"OneK", 'C', 1, 70000},
                                           SingleFileCase{"OneKChecksum", 0x15, 1, 5000},
                                           SingleFileCase{"Streaming", 'G', 1, 50000},
                                           SingleFileCase{"EmptyFile", 'C', 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BatchFile {
    const char* name;
    std::size_t size;
};

const std::vector<BatchFile> kBatch = {{"first.bin", 40000},
                                       {"empty.bin", 0},
                                       {"whole.bin", 8192},
                                       {"one.bin", 1},
                                       {"last.txt", 3000}};

std::string listOf(const std::vector<BatchFile>& files) {
    std::string list;
    for (const BatchFile& f : files) list += std::string(list.empty() ? "" : ",") + f.name;
    return list;
}

struct BatchCase {
    const char* name;
    char ncg;
    int32_t oneK;
};

// Cases print as their names in test listings.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchFiles : public TransferPair {
  protected:
    void writeBatch(uint32_t seed) {
        for (const BatchFile& f : kBatch) writeSource(f.name, randomBytes(f.size, seed++));
    }
};

class Batch : public BatchFiles, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batch, EveryFileArrivesByteForByte) {
    const BatchCase& c = GetParam();
    writeBatch(100);
    std::string list = listOf(kBatch);
    Outcome o = run(list.c_str(), c.oneK, 1, c.ncg, nullptr);
    EXPECT_EQ(o.sender, 0);
    EXPECT_EQ(o.receiver, 0);
    uint32_t seed = 100;
    for (const BatchFile& f : kBatch) {
        EXPECT_TRUE(receivedExists(f.name)) << f.name;
        EXPECT_TRUE(received(f.name) == randomBytes(f.size, seed++)) << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Integration, Batch,
                         ::testing::Values(BatchCase{"Ymodem", 'C', 0},
                                           BatchCase{"Ymodem1K", 'C', 1},
                                           BatchCase{"YmodemChecksum", 0x15, 1},
                                           BatchCase{"YmodemG", 'G', 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Noise on both directions of the line, reproducible from a seed. Whatever
// happens, a transfer that the receiver reports as successful has delivered
// every file intact, and a sender never reports success for a transfer that
// the receiver did not complete.
struct NoiseCase {
    const char* name;
    char ncg;
    int32_t oneK;
    int32_t batch;
};

// Cases print as their names in test listings.
void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoisyLine : public BatchFiles, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoisyLine, NeverReportsAWrongFileAsSuccess) {
    const NoiseCase& c = GetParam();
    constexpr int kSeeds = 12;
    int delivered = 0;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        std::filesystem::remove_all(target_);
        std::filesystem::create_directories(target_);
        writeBatch(seed * 10);
        // A fresh cable for each run: the cancel characters of a run that
        // failed must not reach the next one.
        ClosePort(kSender);
        ClosePort(kReceiver);
        ASSERT_EQ(ConnectPorts(kSender, kReceiver, kLineRate), 0);
        // Rates per million characters: a few damaged characters per transfer.
        ASSERT_EQ(SetLineFaults(kSender, 30, 15, seed), 0);
        ASSERT_EQ(SetLineFaults(kReceiver, 3000, 1500, seed + 1000), 0);
        std::string list = c.batch ? listOf(kBatch) : std::string(kBatch[0].name);
        Outcome o = run(list.c_str(), c.oneK, c.batch, c.ncg, c.batch ? nullptr : "copy.bin");
        std::printf("%s seed %u: sender %d, receiver %d\n", c.name, seed, o.sender, o.receiver);
        if (o.receiver == 0) {
            ++delivered;
            if (c.batch) {
                uint32_t fileSeed = seed * 10;
                for (const BatchFile& f : kBatch) {
                    EXPECT_TRUE(received(f.name) == randomBytes(f.size, fileSeed++))
                        << "seed " << seed << ": " << f.name << " reported received but differs";
                }
            } else {
                EXPECT_TRUE(received("copy.bin") ==
                            paddedXmodem(randomBytes(kBatch[0].size, seed * 10)))
                    << "seed " << seed << ": reported received but differs";
            }
        } else {
            EXPECT_LT(o.receiver, 0);
            EXPECT_NE(o.sender, 0)
                << "seed " << seed << ": sender succeeded, receiver " << o.receiver;
        }
    }
    RecordProperty("delivered", delivered);
    std::printf("%s: %d of %d noisy transfers delivered, the rest failed with a code\n", c.name,
                delivered, kSeeds);
}

INSTANTIATE_TEST_SUITE_P(Integration, NoisyLine,
                         ::testing::Values(NoiseCase{"XmodemCrc", 'C', 0, 0},
                                           NoiseCase{"Xmodem1K", 'C', 1, 0},
                                           NoiseCase{"Ymodem", 'C', 1, 1},
                                           NoiseCase{"YmodemG", 'G', 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace integration
