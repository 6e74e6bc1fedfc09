// SPDX-License-Identifier: MIT
// The virtual null-modem cable: order and both directions, the line rate on
// the virtual clock, overruns, modem lines, flushes, faults and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/virtual_clock.h"

namespace {

using testsupport::drain;
using testsupport::pattern;
using testsupport::PortTest;
using testsupport::VirtualClock;

// Joins two port numbers with ConnectPorts and checks both ends through the public calls: bytes
// enter with PutChar or PutBlock at one end and are counted and read with RxQue, GetChar, GetBlock
// or drain at the other. At rate 0 bytes cross within the write, so these tests read straight
// after it. At a positive rate they cross as simulated time passes, so those tests create a
// VirtualClock before connecting and advance it between calls. Queue sizes and faults apply to
// later traffic, so they are set before the write. The fixture's teardown closes every port, which
// lets the tests reuse the same numbers.
constexpr int32_t kA = 3;
constexpr int32_t kB = 7;

// Returns PutBlock's own answer, so callers can compare it with a byte count or with a code such
// as PLK_BUFFERS. The cast loses nothing for the blocks used here, the largest being 1000000
// bytes.
int32_t putBlock(int32_t port, const std::vector<uint8_t>& bytes) {
    return PutBlock(port, bytes.data(), static_cast<int32_t>(bytes.size()));
}

using NullModemTest = PortTest;

TEST_F(NullModemTest, CarriesEveryByteInOrderBothWays) {
    ASSERT_EQ(ConnectPorts(kA, kB, 0), 0);
    const std::vector<uint8_t> forth = pattern(3000);
    // The shift of 99 makes the two directions differ from the first byte on (0 against 99), so
    // bytes delivered to the wrong end would show.
    const std::vector<uint8_t> back = pattern(500, 99);

    EXPECT_EQ(PutChar(kA, 0x1FF), 0xFF);  // only the low 8 bits go out
    EXPECT_EQ(putBlock(kA, forth), 3000);
    EXPECT_EQ(putBlock(kB, back), 500);
    EXPECT_EQ(TxQue(kA), 0);

    EXPECT_EQ(RxQue(kB), 3001);
    EXPECT_EQ(GetChar(kB), 0xFF);
    EXPECT_EQ(drain(kB), forth);
    EXPECT_EQ(GetChar(kB), PLK_NO_DATA);

    std::vector<uint8_t> got(back.size());
    EXPECT_EQ(GetBlock(kA, got.data(), 100), 100);  // a partial read leaves the rest in order
    // 500 - 100 = 400 bytes are still queued, so a request for 1000 returns the short count 400
    // instead of waiting for more.
    EXPECT_EQ(GetBlock(kA, got.data() + 100, 1000), 400);
    EXPECT_EQ(got, back);
    EXPECT_EQ(GetBlock(kA, got.data(), 10), 0);
}

// The line rate must hold however the clock moves, across the tick wrap too.
struct RateCase {
    const char* name;
    // The value the simulated tick counter starts from; a start near 2^32 makes the counter wrap
    // during the test.
    uint32_t startTick;
    uint32_t stepMs;
};

class NullModemRateTest : public PortTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(NullModemRateTest, DeliversTheLineRateOverOneSimulatedSecond) {
    constexpr int32_t kRate = 11520;
    VirtualClock clock(GetParam().startTick);
    ASSERT_EQ(ConnectPorts(kA, kB, kRate), 0);
    // 1 << 20 is far above the 30000 bytes sent, so a slow reader cannot cause overruns. The
    // second size, 16384, is smaller than the block, which is still taken whole because the line
    // is empty when it is written.
    ASSERT_EQ(SetQueueSizes(kB, 1 << 20, 16384), 0);
    const std::vector<uint8_t> sent = pattern(30000);
    ASSERT_EQ(putBlock(kA, sent), 30000);
    EXPECT_EQ(RxQue(kB), 0);  // nothing crosses before time passes
    EXPECT_EQ(TxQue(kA), 30000);

    for (uint32_t elapsed = 0; elapsed < 1000;) {
        // The last step is cut short so that exactly 1000 ms pass: steps of 7 reach 994 and then
        // add 6.
        uint32_t step = std::min(GetParam().stepMs, 1000 - elapsed);
        clock.advance(step);
        elapsed += step;
        // Asking after each step also exposes lost fractions. 11520 per second is 11.52 per
        // millisecond; rounding down at every 1 ms step would deliver 11000, far outside the
        // tolerance of 115.
        RxQue(kB);  // any call on either end moves the line on
    }
    int32_t arrived = RxQue(kB);
    EXPECT_NEAR(arrived, kRate, kRate / 100);
    // Each byte is either still on the line or has arrived, so the two counts must add up to
    // 30000.
    EXPECT_EQ(TxQue(kA), 30000 - arrived);
    std::vector<uint8_t> got = drain(kB);
    // Compares just the part that arrived, since the rest of the block is still on the line.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    EXPECT_EQ(OverrunCount(kB), 0);
}

// 0xFFFFFE00 is 512 below 2^32, so with steps of 3 ms the tick wraps on step 171, at 513 ms, about
// halfway through the second.
INSTANTIATE_TEST_SUITE_P(ClockSteps, NullModemRateTest,
                         ::testing::Values(RateCase{"OneMs", 1000, 1}, RateCase{"SevenMs", 1000, 7},
                                           RateCase{"WholeSecond", 1000, 1000},
                                           RateCase{"AcrossTheWrap", 0xFFFFFE00u, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NullModemTest, IdleTimeIsNotBankedAndEachDirectionHasItsOwnRate) {
    VirtualClock clock;
    ASSERT_EQ(ConnectPorts(kA, kB, 1000), 0);  // one character per millisecond
    clock.advance(5000);                       // an idle line saves up nothing
    ASSERT_EQ(putBlock(kA, pattern(100)), 100);
    ASSERT_EQ(putBlock(kB, pattern(100)), 100);
    // Had the 5000 idle milliseconds been saved up, they would cover 5000 characters and both
    // blocks would cross at once.
    EXPECT_EQ(RxQue(kB), 0);
    clock.advance(10);
    EXPECT_EQ(RxQue(kB), 10);
    // Both ends get the full 10 characters for 10 ms; a rate shared between the directions would
    // leave fewer for one of them.
    EXPECT_EQ(RxQue(kA), 10);
    EXPECT_EQ(TxQue(kA), 90);
    clock.advance(1000);
    EXPECT_EQ(RxQue(kB), 100);
    EXPECT_EQ(TxQue(kA), 0);
}

TEST_F(NullModemTest, WriteIsRefusedOnlyWhenTheLineHoldsTheLimit) {
    VirtualClock clock;
    ASSERT_EQ(ConnectPorts(kA, kB, 1000), 0);
    // The last argument, 64, is the limit on characters waiting on A's line; it is compared with
    // what is already there before a write, not with the size of the new block.
    ASSERT_EQ(SetQueueSizes(kA, 4096, 64), 0);
    EXPECT_EQ(putBlock(kA, pattern(200)), 200);  // below the limit: the whole block is taken
    EXPECT_EQ(PutChar(kA, 'x'), PLK_BUFFERS);
    EXPECT_EQ(putBlock(kA, pattern(10)), PLK_BUFFERS);
    clock.advance(137);  // 63 left on the line
    EXPECT_EQ(TxQue(kA), 63);
    // 63 is one below the limit, so one more character is taken and the line then holds 64, which
    // the next 64 ms deliver.
    EXPECT_EQ(PutChar(kA, 'x'), 'x');
    clock.advance(64);
    // The expected bytes also prove that the two refused writes left nothing on the line.
    std::vector<uint8_t> expected = pattern(200);
    expected.push_back('x');
    EXPECT_EQ(drain(kB), expected);
}

TEST_F(NullModemTest, FullReceiveQueueLosesAndCountsLikeAnOverrunUart) {
    ASSERT_EQ(ConnectPorts(kA, kB, 0), 0);
    ASSERT_EQ(SetQueueSizes(kB, 16, 16384), 0);
    const std::vector<uint8_t> sent = pattern(100);
    EXPECT_EQ(putBlock(kA, sent), 100);  // the sender cannot tell
    EXPECT_EQ(RxQue(kB), 16);
    // 100 sent less 16 kept gives 84 lost. The queue keeps the oldest bytes and drops the
    // newcomers, as the drain below shows.
    EXPECT_EQ(OverrunCount(kB), 84);
    EXPECT_EQ(OverrunCount(kA), 0);
    EXPECT_EQ(drain(kB), std::vector<uint8_t>(sent.begin(), sent.begin() + 16));
    EXPECT_EQ(PutChar(kA, 'z'), 'z');  // room again
    EXPECT_EQ(GetChar(kB), 'z');
    // The count is a running total: reading the queue does not reset it, and a byte that fits does
    // not raise it.
    EXPECT_EQ(OverrunCount(kB), 84);
}

TEST_F(NullModemTest, RateLimitedArrivalsAlsoOverrunAFullQueue) {
    VirtualClock clock;
    ASSERT_EQ(ConnectPorts(kA, kB, 1000), 0);
    ASSERT_EQ(SetQueueSizes(kB, 32, 16384), 0);
    ASSERT_EQ(putBlock(kA, pattern(100)), 100);
    clock.advance(100);
    // No call is made during the 100 ms, so this one brings all 100 characters over: 32 fit and 68
    // are counted as lost.
    EXPECT_EQ(RxQue(kB), 32);
    EXPECT_EQ(OverrunCount(kB), 68);
}

TEST_F(NullModemTest, CtsFollowsThePeersRts) {
    ASSERT_EQ(ConnectPorts(kA, kB, 0), 0);
    EXPECT_EQ(CTS(kA), 1);  // RTS is raised when a port opens
    EXPECT_EQ(CTS(kB), 1);
    EXPECT_EQ(SetRTS(kB, 0), 0);
    EXPECT_EQ(CTS(kA), 0);
    // B's own CTS depends on A's RTS, which has not changed.
    EXPECT_EQ(CTS(kB), 1);
    // Any nonzero value raises the line, not just 1.
    EXPECT_EQ(SetRTS(kB, 5), 0);
    EXPECT_EQ(CTS(kA), 1);
    EXPECT_EQ(SetBreak(kB, 1), PLK_NOT_SUPPORTED) << "the cable carries characters only";
    EXPECT_EQ(ClosePort(kB), 0);
    // A closed peer no longer raises RTS, so the port left open sees CTS drop.
    EXPECT_EQ(CTS(kA), 0);
}

TEST_F(NullModemTest, FlushesDropOnlyTheirOwnSide) {
    VirtualClock clock;
    ASSERT_EQ(ConnectPorts(kA, kB, 1000), 0);
    ASSERT_EQ(putBlock(kA, pattern(50)), 50);
    ASSERT_EQ(putBlock(kB, pattern(50)), 50);
    clock.advance(20);
    EXPECT_EQ(RxFlush(kB), 0);  // the 20 that arrived go; the 30 on the line still come
    EXPECT_EQ(RxQue(kB), 0);
    EXPECT_EQ(TxQue(kA), 30);
    EXPECT_EQ(TxFlush(kB), 0);  // B's 30 undelivered characters never arrive
    EXPECT_EQ(TxQue(kB), 0);
    clock.advance(1000);
    const std::vector<uint8_t> sent = pattern(50);
    // The first 20 bytes were flushed after they arrived, so what is left starts at byte 20 of the
    // pattern.
    EXPECT_EQ(drain(kB), std::vector<uint8_t>(sent.begin() + 20, sent.end()));
    // These 20 had reached A before B's TxFlush, which cannot take back delivered characters.
    EXPECT_EQ(RxQue(kA), 20);
}

TEST_F(NullModemTest, ClosingOneEndLeavesTheOtherOpen) {
    VirtualClock clock;
    ASSERT_EQ(ConnectPorts(kA, kB, 1000), 0);
    ASSERT_EQ(putBlock(kA, pattern(40)), 40);
    ASSERT_EQ(putBlock(kB, pattern(40)), 40);
    clock.advance(10);
    ASSERT_EQ(ClosePort(kA), 0);

    // What A had already put on the line still arrives; what B sent to A is gone.
    EXPECT_EQ(TxQue(kB), 0);
    // 30 of A's 40 characters were still on the line at closing, and 100 ms is more than the 30
    // they need.
    clock.advance(100);
    EXPECT_EQ(drain(kB), pattern(40));
    EXPECT_EQ(putBlock(kB, pattern(10)), 10);  // writes into a dead cable vanish
    EXPECT_EQ(PutChar(kB, 'q'), 'q');
    EXPECT_EQ(TxQue(kB), 0);
    EXPECT_EQ(CTS(kB), 0);
    EXPECT_EQ(GetChar(kA), PLK_NOT_OPEN);

    // The closed end is free for a new cable; B stays on the old one.
    ASSERT_EQ(ConnectPorts(kA, 9, 0), 0);
    EXPECT_EQ(PutChar(9, 'n'), 'n');
    EXPECT_EQ(GetChar(kA), 'n');
    // The 'n' went over the new cable between A and 9; B must not hear A's number in its new use.
    EXPECT_EQ(RxQue(kB), 0);
    EXPECT_EQ(ClosePort(kB), 0);
}

// Runs `count` characters from A to B under the given faults and returns what
// B received.
std::vector<uint8_t> sendWithFaults(int32_t flips, int32_t drops, uint32_t seed,
                                    std::size_t count) {
    // These checks are EXPECT because gtest's ASSERT macros return without a value and so need a
    // void function.
    EXPECT_EQ(ConnectPorts(kA, kB, 0), 0);
    // The queue holds 1 << 24 bytes, more than the largest count used, so a missing byte means a
    // drop and not an overrun.
    EXPECT_EQ(SetQueueSizes(kB, 1 << 24, 16384), 0);
    EXPECT_EQ(SetLineFaults(kA, flips, drops, seed), 0);
    const std::vector<uint8_t> sent(count, 0x5A);
    EXPECT_EQ(putBlock(kA, sent), static_cast<int32_t>(count));
    std::vector<uint8_t> got = drain(kB);
    // Both ends are closed so that the next call in the same test can connect the same ports
    // again.
    ClosePort(kA);
    ClosePort(kB);
    return got;
}

// Applied to received ^ sent, this counts the damaged bits: 0x5B ^ 0x5A is 1, so one bit was
// flipped.
int bitsSet(uint8_t byte) {
    return __builtin_popcount(byte);
}

TEST_F(NullModemTest, FaultsAreReproducibleFromTheSeed) {
    const auto first = sendWithFaults(20000, 20000, 42, 20000);
    const auto again = sendWithFaults(20000, 20000, 42, 20000);
    const auto other = sendWithFaults(20000, 20000, 43, 20000);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Rates are in parts per million, so 20000 means 2%: about 400 of the 20000 characters should
    // be dropped.
    EXPECT_LT(first.size(), 20000u);
}

TEST_F(NullModemTest, FaultsComeRoughlyAtTheConfiguredRates) {
    constexpr std::size_t kCount = 1000000;
    const auto dropped = sendWithFaults(0, 2000, 7, kCount);  // expect 2000 lost
    // The spread of such a count is about the square root of 2000, near 45, so a margin of 300 is
    // wide, yet it would catch a rate wrong by a factor of two.
    EXPECT_NEAR(static_cast<double>(kCount - dropped.size()), 2000.0, 300.0);
    for (uint8_t b : dropped) ASSERT_EQ(b, 0x5A);

    const auto flipped = sendWithFaults(3000, 0, 7, kCount);  // expect 3000 damaged
    ASSERT_EQ(flipped.size(), kCount);
    std::size_t damaged = 0;
    for (uint8_t b : flipped) {
        if (b == 0x5A) continue;
        ++damaged;
        ASSERT_EQ(bitsSet(static_cast<uint8_t>(b ^ 0x5A)), 1);  // exactly one bit
    }
    EXPECT_NEAR(static_cast<double>(damaged), 3000.0, 400.0);

    // A rate of 1000000 parts per million hits every character, so the outcome is exact and needs
    // no margin.
    EXPECT_TRUE(sendWithFaults(0, 1000000, 1, 1000).empty());
    const auto allFlipped = sendWithFaults(1000000, 0, 1, 1000);
    ASSERT_EQ(allFlipped.size(), 1000u);
    for (uint8_t b : allFlipped) ASSERT_EQ(bitsSet(static_cast<uint8_t>(b ^ 0x5A)), 1);
}

TEST_F(NullModemTest, FaultsDamageOnlyWhatTheConfiguredPortSends) {
    ASSERT_EQ(ConnectPorts(kA, kB, 0), 0);
    ASSERT_EQ(SetLineFaults(kA, 1000000, 0, 9), 0);
    ASSERT_EQ(putBlock(kB, pattern(300)), 300);
    // A damages everything it sends, yet B's bytes reach it unchanged: faults belong to the
    // sender, not to the cable as a whole.
    EXPECT_EQ(drain(kA), pattern(300));
    ASSERT_EQ(SetLineFaults(kA, 0, 0, 9), 0);  // zero rates switch the faults off
    ASSERT_EQ(putBlock(kA, pattern(300)), 300);
    EXPECT_EQ(drain(kB), pattern(300));
}

struct ConnectCase {
    const char* name;
    int32_t portA;
    int32_t portB;
    int32_t rate;
    int32_t expected;
};

class ConnectPortsCodes : public PortTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectPortsCodes, RefusesBadArgumentsAndOpensNothing) {
    ASSERT_EQ(ConnectPorts(20, 21, 0), 0);  // ports 20 and 21 are taken
    const ConnectCase& c = GetParam();
    EXPECT_EQ(ConnectPorts(c.portA, c.portB, c.rate), c.expected);
    // HighestPorts is meant to succeed, so the check for ports left closed does not apply to it.
    if (c.expected == 0) return;
    for (int32_t port : {c.portA, c.portB}) {
        // Skips indexes that RxQue would answer with PLK_BAD_PORT and the two ports opened above.
        // For SecondOpen (5 and 21) this still checks that port 5 was not left open when 21 was
        // refused.
        if (port >= 0 && port < 256 && port != 20 && port != 21) {
            EXPECT_EQ(RxQue(port), PLK_NOT_OPEN);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectPortsCodes,
                         ::testing::Values(ConnectCase{"SamePort", 5, 5, 0, PLK_BAD_PORT},
                                           ConnectCase{"NegativeIndex", -1, 5, 0, PLK_BAD_PORT},
                                           ConnectCase{"IndexTooHigh", 5, 256, 0, PLK_BAD_PORT},
                                           ConnectCase{"FirstOpen", 20, 5, 0, PLK_ALREADY_OPEN},
                                           ConnectCase{"SecondOpen", 5, 21, 0, PLK_ALREADY_OPEN},
                                           ConnectCase{"NegativeRate", 5, 6, -1, PLK_RANGE},
                                           ConnectCase{"HighestPorts", 254, 255, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
