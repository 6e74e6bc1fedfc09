/* SPDX-License-Identifier: MIT */
// A sender and a receiver of the block-transfer library joined by the
// virtual null-modem at a simulated 115200 baud, driven on the virtual clock
// by a loop that behaves like a careful application.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_files.h"
#include "tests/support/transfer_pair_loop.h"
#include "tests/support/virtual_clock.h"

namespace integration {

constexpr int32_t kSender = 0;
constexpr int32_t kReceiver = 1;
constexpr int32_t kLineRate = 11520;  // characters per second at 115200 baud
// A 'G' sender never waits for replies: the loop lets it step only while at
// most two packets wait in its transmit queue.
constexpr int32_t kSenderQueueLimit = 2 * 1029;
// After one end has stopped, the other gets this long to stop as well.
constexpr uint32_t kGraceMs = 60000;

struct Outcome {
    int32_t sender;  // result code of each end; -318 when the loop aborted it
    int32_t receiver;
    uint32_t elapsedMs;  // virtual time the transfer took
};

using testsupport::randomBytes;

class TransferPair : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(bkAcquire(kSender, kReceiver), 0);
        ASSERT_EQ(ConnectPorts(kSender, kReceiver, kLineRate), 0);
        std::string scratch = testsupport::makeTempDir("bkt_pair_");
        ASSERT_FALSE(scratch.empty());
        root_ = scratch;
        source_ = root_ / "source";
        target_ = root_ / "target";
        std::filesystem::create_directories(source_);
        std::filesystem::create_directories(target_);
        ASSERT_GT(bkSetString(kSender, ':', source_.string().c_str()), 1);
        ASSERT_GT(bkSetString(kReceiver, ':', target_.string().c_str()), 1);
    }

    void TearDown() override {
        bkAbort(kSender);
        bkAbort(kReceiver);
        bkRelease();
        ClosePort(kSender);
        ClosePort(kReceiver);
        std::filesystem::remove_all(root_);
    }

    void writeSource(const std::string& name, const std::string& content) {
        std::ofstream out(source_ / name, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }

    std::string received(const std::string& name) const {
        std::ifstream in(target_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool receivedExists(const std::string& name) const {
        return std::filesystem::exists(target_ / name);
    }

    // Starts both ends and drives them until both have stopped, or until
    // limitMs of virtual time has passed (the ends still running are then
    // aborted).
    Outcome run(const char* list, int32_t oneK, int32_t batch, char ncg, const char* rxName,
                uint32_t limitMs = 3600000) {
        EXPECT_EQ(bkStartRx(kReceiver, rxName, ncg, batch), 1);
        EXPECT_EQ(bkStartTx(kSender, list, oneK, batch), 1);
        testsupport::TransferEnds ends;
        ends.stepSender = [](int32_t last) {
            return TxQue(kSender) <= kSenderQueueLimit ? bkDriver(kSender) : last;
        };
        ends.stepReceiver = [](int32_t) { return bkDriver(kReceiver); };
        ends.abortSender = [] { bkAbort(kSender); };
        ends.abortReceiver = [] { bkAbort(kReceiver); };
        uint32_t elapsed = testsupport::driveBothEnds(clock_, ends, limitMs, kGraceMs);
        return Outcome{bkGetParameter(kSender, BK_GET_RESULT),
                       bkGetParameter(kReceiver, BK_GET_RESULT), elapsed};
    }

    testsupport::VirtualClock clock_{5000};
    std::filesystem::path root_, source_, target_;
};

// Without batch mode the receiver keeps the sender's pad bytes: the file's
// data followed by 0x1A up to a whole number of 128-byte blocks (one whole
// block for an empty file).
inline std::string paddedXmodem(const std::string& data) {
    std::size_t length = data.empty() ? 128 : (data.size() + 127) / 128 * 128;
    std::string out = data;
    out.resize(length, '\x1A');
    return out;
}

}  // namespace integration
