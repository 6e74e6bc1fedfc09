// SPDX-License-Identifier: MIT
// WaitPorts on the network backend, against a TCP server inside the test: it
// sleeps in the kernel on the socket (not looking again every millisecond),
// returns at once for bytes not shown yet, stays asleep for bytes RxQue has
// counted, wakes when bytes arrive, and wakes once for the end of the
// connection without spinning afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/fake_server.h"

namespace {

using testsupport::FakeServer;

constexpr int32_t kPort = 61;

// Times this thread has gone to sleep so far.
long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class NetWaitTest : public testsupport::PortTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_EQ(OpenPort(kPort, server_.url("socket").c_str(), 115200), 0);
        ASSERT_TRUE(server_.accept());
    }

    int32_t timedWait(int32_t events, int32_t timeoutMs, double& tookMs) {
        return testsupport::timedWait(kPort, events, timeoutMs, tookMs);
    }

    FakeServer server_;
};

TEST_F(NetWaitTest, CountedBytesDoNotWakeItOnlyNewOnesDo) {
    server_.send("abc");
    double took = 0;
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(RxQue(kPort), 3);  // a block not yet complete: the reader waits for more
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 30, took), 0);
    EXPECT_GE(took, 29);
    server_.send("d");
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    char got[4] = {};
    EXPECT_EQ(GetBlock(kPort, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
}

TEST_F(NetWaitTest, SleepsOnTheSocketUntilBytesArrive) {
    std::thread far([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server_.send("x");
    });
    long switchesBefore = voluntarySwitches();
    double took = 0;
    int32_t r = timedWait(PLK_WAIT_RX, 5000, took);
    long sleeps = voluntarySwitches() - switchesBefore;
    far.join();
    EXPECT_EQ(r, 1);
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 2500) << "the wait did not end when the bytes came";
    // One sleep in poll(); looking again every millisecond would be about 200.
    EXPECT_LT(sleeps, 20) << "the wait did not sleep on the socket";
    EXPECT_EQ(GetChar(kPort), 'x');
}

TEST_F(NetWaitTest, TheEndOfTheConnectionWakesItOnceAndNeverSpins) {
    server_.hangUp();
    double took = 0;
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(GetChar(kPort), PLK_IO_ERROR);
    long switchesBefore = voluntarySwitches();
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 200, took), 0);
    EXPECT_GE(took, 199);
    EXPECT_LT(voluntarySwitches() - switchesBefore, 20) << "the wait spun on the ended connection";
}

}  // namespace
