// SPDX-License-Identifier: MIT
// Transfers of random files in every block-transfer variant over a line that
// flips bits and loses characters at several rates in each direction. Each
// transfer must end at both ports (or be given up by the application while
// the receiver still waits for a sender), leave both ports idle and every
// file closed, and never deliver a wrong file as a success in the CRC modes.
// The checksum mode's count is printed, not judged. The runs are exactly
// repeatable: the faults come from seeds and the time from the virtual clock.
// noisy_line_soak runs the same with many more transfers.
#include "tests/reliability/noisy_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>

#include "tests/support/test_files.h"

namespace reliability {
namespace {

constexpr uint32_t kSeedsPerProfile = 3;

class NoisyLineTest : public ::testing::TestWithParam<Variant> {};

TEST_P(NoisyLineTest, EndsCleanlyAndNeverDeliversAWrongFile) {
    const Variant variant = GetParam();
    std::string dir = testsupport::makeTempDir("serialxfer_noisy_");
    ASSERT_FALSE(dir.empty());
    SoakFigures figures;
    for (const LineNoise& noise : noiseProfiles()) {
        for (uint32_t seed = 1; seed <= kSeedsPerProfile; ++seed) {
            TransferOutcome outcome = runNoisyTransfer(variant, noise, seed * 7717 + 3, dir);
            figures.add(outcome);
            SCOPED_TRACE(std::string(noise.name) + ", seed " + std::to_string(seed));
            EXPECT_TRUE(outcome.bothIdle);
            EXPECT_TRUE(outcome.descriptorsClosed);
            if (noise.flipsToReceiver + noise.dropsToReceiver + noise.flipsToSender +
                    noise.dropsToSender ==
                0) {
                EXPECT_EQ(outcome.senderCode, 0);
                EXPECT_TRUE(outcome.delivered());
                EXPECT_TRUE(outcome.filesCorrect);
            }
            if (variant != Variant::Checksum) {
                EXPECT_FALSE(outcome.wrongFileAsSuccess());
            }
        }
    }
    std::cout << variantName(variant) << ": " << figures.transfers << " transfers, "
              << figures.delivered << " delivered, " << figures.wrongFiles
              << " wrong files as success, " << figures.receiverAbortedByApplication
              << " receivers given up by the application\n";
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, NoisyLineTest, ::testing::ValuesIn(kAllVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             std::string name;
                             for (const char* p = variantName(info.param); *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace reliability
