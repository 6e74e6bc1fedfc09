// SPDX-License-Identifier: MIT
// The wait on a device line: it ends as soon as a character arrives, and it
// still lasts its whole time (no spinning) while characters already counted
// wait unread or the far end has hung up.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/line.h"
#include "serial_port/plk64.h"

namespace {

using Clock = std::chrono::steady_clock;

class LineWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        termios mode{};
        tcgetattr(slave_, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave_, TCSANOW, &mode);
        line_.openDevice(kPort, name, 115200);
    }
    void TearDown() override {
        line_.drainAndClose(1);
        if (master_ >= 0) close(master_);
        close(slave_);
    }

    // Milliseconds that waitForInput(micros) took.
    double timedWait(int micros) {
        Clock::time_point start = Clock::now();
        line_.waitForInput(micros);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    static constexpr int32_t kPort = 7;
    // A 30 ms wait is timed on the platform's millisecond tick, so it may end
    // up to a tick before 30 ms of this clock have passed.
    static constexpr double kMostOfTheWaitMs = 28;
    // A wait that must end early is given 20 s; one that took 15 s of them
    // did not end (however loaded the machine).
    static constexpr int kLongWaitMicros = 20000000;
    static constexpr double kEndedEarlyMs = 15000;
    int master_ = -1;
    int slave_ = -1;
    cli::OpenLine line_;
};

// Whether the wait ended for the character is told by the character being
// there when it ended, not by the time it took: on a loaded machine this
// thread may start its wait late. The bound only tells a wait that ended
// from one that ran its whole time.
TEST_F(LineWaitTest, EndsWhenACharacterArrives) {
    std::thread far([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(write(master_, "x", 1), 1);
    });
    double took = timedWait(kLongWaitMicros);
    int32_t waiting = RxQue(kPort);
    far.join();
    EXPECT_EQ(waiting, 1) << "the wait ended before the character came";
    EXPECT_LT(took, kEndedEarlyMs) << "the rest did not end when the character came";
}

TEST_F(LineWaitTest, SleepsItsTimeWhileCountedCharactersWaitUnread) {
    ASSERT_EQ(write(master_, "abc", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // they reach the port
    EXPECT_LT(timedWait(kLongWaitMicros), kEndedEarlyMs) << "characters not shown yet end the wait";
    ASSERT_EQ(RxQue(kPort), 3);  // the reader has counted them: a block not yet complete
    EXPECT_GE(timedWait(30000), kMostOfTheWaitMs) << "returned at once: a loop here would spin";
}

TEST_F(LineWaitTest, SleepsItsTimeAfterTheFarEndHungUp) {
    close(master_);
    master_ = -1;
    EXPECT_GE(timedWait(30000), kMostOfTheWaitMs) << "returned at once: a loop here would spin";
}

}  // namespace
