// SPDX-License-Identifier: MIT
// WaitPorts: its arguments, and on the virtual cable, driven by the virtual
// clock, when it wakes: at once for characters not shown yet, when the next
// character is due on the line, when the transmit queue gets room, and not
// before the time limit when nothing is coming.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/virtual_clock.h"

namespace {

using testsupport::PortTest;
using testsupport::VirtualClock;

constexpr int32_t kA = 4;
constexpr int32_t kB = 9;
constexpr int32_t kC = 20;
constexpr int32_t kD = 21;
constexpr uint32_t kStart = 5000;

struct BadCall {
    const char* what;
    bool withPorts;
    int32_t count;
    int32_t events;
    int32_t timeoutMs;
    int32_t port;
    int32_t expected;
};

class WaitArgumentsTest : public PortTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(WaitArgumentsTest, AreRefusedWithTheirCode) {
    ASSERT_EQ(ConnectPorts(kA, kB, 0), 0);
    const BadCall& c = GetParam();
    int32_t ports[2] = {kA, c.port};
    EXPECT_EQ(WaitPorts(c.withPorts ? ports : nullptr, c.count, c.events, c.timeoutMs), c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    WaitPorts, WaitArgumentsTest,
    ::testing::Values(BadCall{"no list", false, 1, PLK_WAIT_RX, 0, kB, PLK_RANGE},
                      BadCall{"negative count", true, -1, PLK_WAIT_RX, 0, kB, PLK_RANGE},
                      BadCall{"count above 256", true, 257, PLK_WAIT_RX, 0, kB, PLK_RANGE},
                      BadCall{"no events", true, 2, 0, 0, kB, PLK_RANGE},
                      BadCall{"unknown event", true, 2, 4, 0, kB, PLK_RANGE},
                      BadCall{"negative time", true, 2, PLK_WAIT_RX, -1, kB, PLK_RANGE},
                      BadCall{"time above a day", true, 2, PLK_WAIT_RX, 86400001, kB, PLK_RANGE},
                      BadCall{"bad port index", true, 2, PLK_WAIT_RX, 0, 256, PLK_BAD_PORT},
                      BadCall{"closed port", true, 2, PLK_WAIT_RX, 0, 30, PLK_NOT_OPEN}));

// Ports kA-kB joined at `rate` characters a second, on a virtual clock whose
// sleeps move it (so the wait's own sleep shows as elapsed ticks).
class CableWaitTest : public PortTest {
  protected:
    CableWaitTest() { clock.setSleepAdvances(true); }
    void connect(int32_t rate) { ASSERT_EQ(ConnectPorts(kA, kB, rate), 0); }
    int32_t waitFor(int32_t port, int32_t events, int32_t timeoutMs) {
        return WaitPorts(&port, 1, events, timeoutMs);
    }
    uint32_t elapsed() { return clock.tick() - kStart; }

    VirtualClock clock{kStart};
};

TEST_F(CableWaitTest, WakesWhenTheNextCharacterIsDue) {
    connect(100);  // 10 ms a character
    ASSERT_EQ(PutBlock(kA, "ab", 2), 2);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(elapsed(), 10u);
    EXPECT_EQ(RxQue(kB), 1);
    // The character RxQue has shown does not wake the wait again; the next does.
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(elapsed(), 20u);
    EXPECT_EQ(RxQue(kB), 2);
    // Nothing more on the line: the whole time limit passes.
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 250), 0);
    EXPECT_EQ(elapsed(), 270u);
}

TEST_F(CableWaitTest, ReturnsAtOnceForCharactersNotShownYet) {
    connect(0);
    ASSERT_EQ(PutChar(kA, 'x'), 'x');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1) << "waiting does not count as being shown";
    EXPECT_EQ(elapsed(), 0u);
    // Reads that took some leave the rest as not shown; one that found
    // nothing more leaves nothing.
    ASSERT_EQ(PutBlock(kA, "yz", 2), 2);
    EXPECT_EQ(GetChar(kB), 'x');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 1);
    char rest[8] = {};
    EXPECT_EQ(GetBlock(kB, rest, 8), 2);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    // RxFlush drops them: nothing is left to wake for.
    ASSERT_EQ(PutChar(kA, 'w'), 'w');
    EXPECT_EQ(RxFlush(kB), 0);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
}

TEST_F(CableWaitTest, WakesWhenAFullTransmitQueueGetsRoom) {
    connect(100);
    ASSERT_EQ(SetQueueSizes(kA, 4096, 16), 0);
    std::vector<uint8_t> block(20, 'q');
    ASSERT_EQ(PutBlock(kA, block.data(), 20), 20);
    ASSERT_EQ(PutChar(kA, 'r'), PLK_BUFFERS);
    // 20 on the line, room below 16: five must leave, 50 ms.
    EXPECT_EQ(waitFor(kA, PLK_WAIT_TX, 1000), 1);
    EXPECT_EQ(elapsed(), 50u);
    EXPECT_EQ(PutChar(kA, 'r'), 'r');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_TX, 1000), 1) << "an empty transmit queue has room";
}

TEST_F(CableWaitTest, OfSeveralPortsTheFirstReadyWakesIt) {
    connect(100);
    ASSERT_EQ(ConnectPorts(kC, kD, 1000), 0);  // 1 ms a character
    ASSERT_EQ(PutChar(kA, 'a'), 'a');
    ASSERT_EQ(PutChar(kC, 'c'), 'c');
    int32_t ports[] = {kB, kD};
    EXPECT_EQ(WaitPorts(ports, 2, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(elapsed(), 1u);
    EXPECT_EQ(GetChar(kD), 'c');
    EXPECT_EQ(WaitPorts(ports, 2, PLK_WAIT_RX | PLK_WAIT_TX, 1000), 2) << "both have room";
}

// WaitPortsReady names the ready ports: after a wake the loop steps those.
TEST_F(CableWaitTest, WaitPortsReadyNamesTheReadyPorts) {
    connect(100);                              // 10 ms a character
    ASSERT_EQ(ConnectPorts(kC, kD, 1000), 0);  // 1 ms a character
    ASSERT_EQ(PutChar(kA, 'a'), 'a');
    ASSERT_EQ(PutChar(kC, 'c'), 'c');
    int32_t ports[] = {kB, kD};
    int32_t ready[] = {7, 7};
    EXPECT_EQ(WaitPortsReady(ports, 2, PLK_WAIT_RX, 1000, ready), 1);
    EXPECT_EQ(elapsed(), 1u);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 1);
    EXPECT_EQ(GetChar(kD), 'c');
    EXPECT_EQ(WaitPortsReady(ports, 2, PLK_WAIT_RX, 1000, ready), 1);
    EXPECT_EQ(elapsed(), 10u);
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(ready[1], 0);
    EXPECT_EQ(GetChar(kB), 'a');
    // Nothing comes: every entry says so when the time runs out.
    ready[0] = ready[1] = 7;
    EXPECT_EQ(WaitPortsReady(ports, 2, PLK_WAIT_RX, 5, ready), 0);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 0);
    EXPECT_EQ(WaitPortsReady(ports, 2, PLK_WAIT_RX | PLK_WAIT_TX, 0, nullptr), 2);
    // A refused call leaves the entries alone.
    int32_t badPorts[] = {kB, 30};
    ready[0] = ready[1] = 7;
    EXPECT_EQ(WaitPortsReady(badPorts, 2, PLK_WAIT_RX, 0, ready), PLK_NOT_OPEN);
    EXPECT_EQ(ready[0], 7);
    EXPECT_EQ(ready[1], 7);
}

// A wait that has just looked at a port, at this very tick, must still see
// what a call on the other end changes before the next look.
TEST_F(CableWaitTest, SeesAWriteOnTheOtherEndMadeAtTheTickItLastLooked) {
    connect(0);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    ASSERT_EQ(PutChar(kA, 'x'), 'x');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 1) << "an unlimited cable delivers at once";
    EXPECT_EQ(GetChar(kB), 'x');
    ASSERT_EQ(ClosePort(kA), 0);
    ASSERT_EQ(ClosePort(kB), 0);
    // At 1000 characters a second the one written at this tick is due one
    // tick later: not at once, and not later.
    connect(1000);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    ASSERT_EQ(PutChar(kA, 'y'), 'y');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(elapsed(), 1u);
    EXPECT_EQ(GetChar(kB), 'y');
}

TEST_F(CableWaitTest, SeesRoomMadeByTheOtherEndClosingAtTheTickItLastLooked) {
    connect(100);
    ASSERT_EQ(SetQueueSizes(kB, 4096, 16), 0);
    std::vector<uint8_t> block(16, 'q');
    ASSERT_EQ(PutBlock(kB, block.data(), 16), 16);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_TX, 0), 0);
    // Closing the far end drops what was on its way there.
    ASSERT_EQ(ClosePort(kA), 0);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_TX, 0), 1);
    EXPECT_EQ(elapsed(), 0u);
}

// Every way a port's characters are shown or taken, on a cable delivering
// at once and on timed ones: afterwards only a new character makes the port
// ready again, and the wait wakes when that one is due.
enum class Shown { ReadOneByOne, ReadAsBlock, Counted, Flushed };

struct ShownCase {
    const char* name;
    Shown how;
    int32_t rate;
};

class CableWaitShownTest : public CableWaitTest, public ::testing::WithParamInterface<ShownCase> {
  protected:
    void show(Shown how) {
        char buffer[8] = {};
        switch (how) {
            case Shown::ReadOneByOne:
                while (GetChar(kB) >= 0) {
                }
                break;
            case Shown::ReadAsBlock:
                EXPECT_EQ(GetBlock(kB, buffer, 8), 3);
                break;
            case Shown::Counted:
                EXPECT_EQ(RxQue(kB), 3);
                break;
            case Shown::Flushed:
                EXPECT_EQ(RxFlush(kB), 0);
                break;
        }
    }
};

TEST_P(CableWaitShownTest, OnlyANewCharacterMakesThePortReadyAgain) {
    const ShownCase& c = GetParam();
    connect(c.rate);
    uint32_t perChar = c.rate == 0 ? 0 : static_cast<uint32_t>((1000 + c.rate - 1) / c.rate);
    ASSERT_EQ(PutBlock(kA, "abc", 3), 3);
    ASSERT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    // All three there: on a timed line the wait woke at the first, so wait
    // out the other two first.
    clock.advance(3 * perChar);
    show(c.how);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    uint32_t before = elapsed();
    ASSERT_EQ(PutChar(kA, 'd'), 'd');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 1);
    EXPECT_EQ(elapsed() - before, perChar);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 1) << "waiting shows nothing";
}

INSTANTIATE_TEST_SUITE_P(WaysAndRates, CableWaitShownTest,
                         ::testing::Values(ShownCase{"ReadOneByOneAtOnce", Shown::ReadOneByOne, 0},
                                           ShownCase{"ReadAsBlockAtOnce", Shown::ReadAsBlock, 0},
                                           ShownCase{"CountedAtOnce", Shown::Counted, 0},
                                           ShownCase{"FlushedAtOnce", Shown::Flushed, 0},
                                           ShownCase{"ReadOneByOneTimed", Shown::ReadOneByOne, 100},
                                           ShownCase{"ReadAsBlockTimed", Shown::ReadAsBlock, 100},
                                           ShownCase{"CountedTimed", Shown::Counted, 11520},
                                           ShownCase{"FlushedTimed", Shown::Flushed, 11520}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CableWaitTest, ATransmitFlushOnTheFarEndTakesBackTheDueCharacter) {
    connect(100);
    ASSERT_EQ(PutChar(kA, 'a'), 'a');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 5), 0);
    ASSERT_EQ(TxFlush(kA), 0);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 100), 0);
    EXPECT_EQ(elapsed(), 105u);
    EXPECT_EQ(RxQue(kB), 0);
}

TEST_F(CableWaitTest, CharactersLeftAfterFaultsWakeItAndDroppedOnesDoNot) {
    connect(0);
    ASSERT_EQ(SetLineFaults(kA, 0, 1000000, 7), 0);  // every character dropped
    ASSERT_EQ(PutBlock(kA, "lost", 4), 4);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 0);
    ASSERT_EQ(SetLineFaults(kA, 0, 0, 7), 0);
    ASSERT_EQ(PutChar(kA, 'k'), 'k');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 1);
}

TEST_F(CableWaitTest, ReturnsAtOnceOnAClockThatSleepsDoNotMove) {
    clock.setSleepAdvances(false);
    connect(100);
    ASSERT_EQ(PutChar(kA, 'a'), 'a');
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 1000), 0);
    ASSERT_FALSE(clock.sleeps().empty());
    EXPECT_EQ(clock.sleeps().size(), 64u) << "gives up after a run of sleeps that moved nothing";
    for (uint32_t ms : clock.sleeps())
        EXPECT_EQ(ms, 10u) << "each sleep until the character is due";
    clock.advance(10);
    EXPECT_EQ(waitFor(kB, PLK_WAIT_RX, 0), 1);
}

TEST_F(CableWaitTest, AnEmptyListSleepsTheTimeLimit) {
    EXPECT_EQ(WaitPorts(nullptr, 0, PLK_WAIT_RX, 40), 0);
    EXPECT_EQ(elapsed(), 40u);
}

}  // namespace
