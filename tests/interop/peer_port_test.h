/* SPDX-License-Identifier: MIT */
// What the cases against lrzsz's senders and receivers share: the time
// limits, one BKT64 port acquired for each case and given back after it, and
// the clean-up after a run whose peer crashed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/support/peer_crash_retry.h"
#include "tests/support/peer_process.h"

namespace interop {

constexpr auto kTransferLimit = std::chrono::seconds(60);
constexpr auto kPeerLimit = std::chrono::seconds(15);

template <typename Case>
class PeerPortTest : public ::testing::TestWithParam<Case> {
  protected:
    explicit PeerPortTest(int32_t port) : port_(port) {}
    void SetUp() override {
        ASSERT_EQ(bkAcquire(port_, port_), 0);
        bkDebug(2);  // the ring then holds the last steps, shown on a failure
    }
    void TearDown() override {
        bkAbort(port_);
        bkRelease();
        ClosePort(port_);
        bkDebug(0);
    }

    // Drives our started transfer to its end and waits for the peer. False
    // when the peer crashed: the run is void, and our port is stopped, its
    // texts dropped and its line closed for the next run. Otherwise checks
    // that both ends succeeded and returns true.
    bool finishRun(PeerProcess& peer, const std::string& peerLog) {
        int32_t driven = driveUntilIdle(port_, kTransferLimit);
        int peerStatus = peer.waitFor(kPeerLimit);
        std::string texts = lastMessages(port_);
        if (testsupport::peerCrashed(peerStatus)) {
            bkAbort(port_);
            ClosePort(port_);
            return false;
        }
        EXPECT_EQ(driven, 0) << "our last texts:\n" << texts;
        EXPECT_EQ(bkGetParameter(port_, BK_GET_RESULT), 0)
            << "failed in state " << bkGetParameter(port_, BK_GET_ERROR_STATE)
            << "; our last texts:\n"
            << texts;
        EXPECT_EQ(peerStatus, 0) << readFile(peerLog);
        return true;
    }

    const int32_t port_;
};

}  // namespace interop
