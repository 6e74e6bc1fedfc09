// SPDX-License-Identifier: MIT
// WaitPorts on the tty backend, over a pty pair in real time: it returns at
// once for characters not shown yet, sleeps in the kernel until more arrive
// once RxQue has counted what is there, wakes when a character comes, and
// neither spins nor ends early on a line that has hung up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::PtyPair;

constexpr int32_t kPort = 11;

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

class TtyWaitTest : public testsupport::PortTest {
  protected:
    void SetUp() override { ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0); }

    int32_t timedWait(int32_t events, int32_t timeoutMs, double& tookMs) {
        return testsupport::timedWait(kPort, events, timeoutMs, tookMs);
    }

    void sendFromMaster(const std::vector<uint8_t>& bytes) {
        int before = pty.slaveInputQueue();
        pty.sendToPort(bytes);
        ASSERT_TRUE(pty.waitForSlaveInput(before + static_cast<int>(bytes.size())));
    }

    PtyPair pty;
};

TEST_F(TtyWaitTest, CountedCharactersDoNotWakeItOnlyNewOnesDo) {
    sendFromMaster({'a', 'b', 'c'});
    double took = 0;
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(RxQue(kPort), 3);  // a block not yet complete: the reader waits for more
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 30, took), 0);
    EXPECT_GE(took, 29);
    sendFromMaster({'d'});
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(RxQue(kPort), 4);
    std::vector<uint8_t> got(4);
    EXPECT_EQ(GetBlock(kPort, got.data(), 4), 4);
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(TtyWaitTest, WakesWhenACharacterArrives) {
    std::thread far([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.sendToPort({'x'});
    });
    double took = 0;
    int32_t r = timedWait(PLK_WAIT_RX, 5000, took);
    far.join();
    EXPECT_EQ(r, 1);
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 2500) << "the wait did not end when the character came";
    EXPECT_EQ(GetChar(kPort), 'x');
}

// A read that found the line empty is not repeated before the wait sleeps:
// characters that came since must still end the wait at once.
TEST_F(TtyWaitTest, CharactersThatCameAfterAnEmptyReadEndItAtOnce) {
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA);
    sendFromMaster({'q', 'r'});
    double took = 0;
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(GetChar(kPort), 'q');
    EXPECT_EQ(GetChar(kPort), 'r');
    // The read that took both left the line empty; one more comes.
    sendFromMaster({'s'});
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(GetChar(kPort), 's');
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 30, took), 0);
}

TEST_F(TtyWaitTest, AHungUpLineNeitherSpinsNorEndsEarly) {
    pty.closeMaster();
    double took = 0;
    double cpuBefore = cpuMs();
    EXPECT_EQ(timedWait(PLK_WAIT_RX, 200, took), 0);
    double cpu = cpuMs() - cpuBefore;
    EXPECT_GE(took, 199);
    EXPECT_LT(cpu, 50) << "the wait spun on the hung-up line";
}

TEST_F(TtyWaitTest, ATransmitQueueWithRoomIsReadyAtOnce) {
    ASSERT_EQ(PutBlock(kPort, "abc", 3), 3);
    double took = 0;
    EXPECT_EQ(timedWait(PLK_WAIT_TX, 5000, took), 1);
    EXPECT_LT(took, 2500);
    EXPECT_EQ(pty.readFromPortFor(3, 2000), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
