// SPDX-License-Identifier: MIT
// The gate of bkDriver: port check, call count, hold, deadline, unknown
// states and the yield after a step.
#include <string>
#include <vector>

#include "tests/block_transfer/bkt_fixture.h"

namespace bkttest {
namespace {

using Texts = std::vector<std::string>;

using DriverGateTest = BktTest;

TEST_F(DriverGateTest, PortOutsideTheRange) {
    EXPECT_EQ(bkDriver(-1), -316);
    EXPECT_EQ(bkDriver(4), -316);
    EXPECT_EQ(clock.zeroSleeps(), 0);
}

TEST_F(DriverGateTest, IdlePortCountsCallsAndIgnoresHoldAndDeadline) {
    record().holdUntil = clock.tick() + 500;
    record().deadline = clock.tick() - 500;
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_DRIVER_CALLS), 2);
    EXPECT_EQ(record().resultCode, 0);
    EXPECT_EQ(clock.zeroSleeps(), 0) << "early returns do not yield";
}

// While the hold is in force every call answers 9999 and does nothing else;
// a deadline that passed meanwhile is acted on once the hold ends.
TEST_F(DriverGateTest, HoldComesBeforeTheDeadline) {
    record().state = 250;
    record().holdUntil = clock.tick() + 250;
    record().deadline = clock.tick() + 100;
    clock.advance(200);
    EXPECT_EQ(bkDriver(0), 9999);
    clock.advance(49);
    EXPECT_EQ(bkDriver(0), 9999);
    EXPECT_EQ(bkGetParameter(0, BK_GET_DRIVER_CALLS), 2);
    EXPECT_EQ(record().state, 250);
    EXPECT_TRUE(line->events().empty());
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), -313);
    EXPECT_EQ(clock.zeroSleeps(), 0);
}

// The deadline tick itself still counts as in time: the step runs.
TEST_F(DriverGateTest, DeadlineTickItselfIsInTime) {
    record().state = 250;
    record().deadline = clock.tick() + 10;
    clock.advance(10);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(record().resultCode, -308) << "the step ran, no time-out";
    EXPECT_EQ(clock.zeroSleeps(), 1);
}

// A state that reads nothing (212 writes the check bytes) fails at its
// deadline whatever waits on the line; states that read are stepped on what
// waits first (the stalled-process tests of the send and receive states).
TEST_F(DriverGateTest, DeadlineReportAndOutcome) {
    record().state = 212;
    record().deadline = clock.tick() + 10;
    line->setTxQueReport(5);
    line->setCts(false);
    line->feed("xy");
    clock.advance(11);
    EXPECT_EQ(bkDriver(0), -313);
    EXPECT_EQ(record().state, 0);
    EXPECT_EQ(record().deadline, 0u);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -313);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 212);
    EXPECT_EQ(takeMessages(0),
              (Texts{"COM1: RxQue=2, TxQue=5 CTS=0", "COM1: Error -313\n", "RxQue=2 TxQue=5\n",
                     "!COM1: Error -313 (Timed out awaiting incoming character) @ State=212"}));
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(clock.zeroSleeps(), 0);
}

TEST_F(DriverGateTest, UnknownStateIsAnInternalError) {
    for (int32_t state : {200, 216, 299, 314, 5000, -4}) {
        record().state = state;
        EXPECT_EQ(bkDriver(0), 0) << state;
        EXPECT_EQ(record().resultCode, -308);
        EXPECT_EQ(record().errorState, state);
        Texts texts = takeMessages(0);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], "!COM1: INTERNAL ERROR: Bad state = " + std::to_string(state));
        EXPECT_EQ(texts[3], "!COM1: Error -308 (Internal error) @ State=" + std::to_string(state));
    }
    EXPECT_EQ(clock.zeroSleeps(), 6) << "one yield per step";
}

// The yield after a step is on by default and can be turned off (for an
// application that sleeps in WaitPorts) and on again.
TEST_F(DriverGateTest, StepYieldIsASetting) {
    struct Case {
        int32_t value;
        int32_t answer;
        int yields;
    };
    for (Case c : {Case{0, 0, 0}, Case{5, 1, 1}, Case{-1, 1, 1}}) {
        EXPECT_EQ(bkSetParameter(0, BK_SET_STEP_YIELD, c.value), c.answer) << c.value;
        clock.clearSleeps();
        record().state = 250;
        EXPECT_EQ(bkDriver(0), 0);
        EXPECT_EQ(record().resultCode, -308) << "the step ran";
        EXPECT_EQ(clock.zeroSleeps(), c.yields) << c.value;
    }
}

// Hold and deadline are compared wrap-safe: limits past the 2^32 wrap of the
// tick still hold and expire at the right moment.
TEST_F(DriverGateTest, LimitsAcrossTheTickWrap) {
    clock.set(0xFFFFFF00u);
    record().state = 250;
    record().holdUntil = clock.tick() + 0x200;  // 0x100, past the wrap
    clock.advance(0x100);                       // now 0
    EXPECT_EQ(bkDriver(0), 9999);
    clock.advance(0xFF);
    EXPECT_EQ(bkDriver(0), 9999);
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 0) << "hold over: the (unknown) state's step ran";
    EXPECT_EQ(record().resultCode, -308);

    record().state = 250;
    record().holdUntil = 0;
    record().deadline = 0x10;
    clock.set(0xFFFFFFF0u);  // numerically above the deadline, yet before it
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(record().resultCode, -308);
    record().state = 250;
    record().deadline = 0x10;
    clock.set(0x11);
    EXPECT_EQ(bkDriver(0), -313);
}

}  // namespace
}  // namespace bkttest
