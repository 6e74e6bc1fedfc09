// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"
#include "tests/support/virtual_clock.h"

namespace {

TEST(Ticks, ComparisonsHoldAcrossTheWrap) {
    const uint32_t beforeWrap = 0xFFFFFFF0u;
    const uint32_t afterWrap = beforeWrap + 0x20u;  // wrapped to 0x10
    EXPECT_EQ(afterWrap, 0x10u);
    EXPECT_TRUE(platform::tickIsAfter(afterWrap, beforeWrap));
    EXPECT_TRUE(platform::tickIsBefore(beforeWrap, afterWrap));
    EXPECT_EQ(platform::tickDifference(afterWrap, beforeWrap), 0x20);
    EXPECT_FALSE(platform::tickIsAfter(beforeWrap, beforeWrap));
    EXPECT_FALSE(platform::tickIsBefore(beforeWrap, beforeWrap));
}

TEST(Ticks, VirtualClockServesTicksSleepsAndLocalTime) {
    testsupport::VirtualClock clock(0xFFFFFFFEu);
    EXPECT_EQ(platform::tickCount(), 0xFFFFFFFEu);
    clock.advance(3);
    EXPECT_EQ(platform::tickCount(), 1u);
    platform::sleepMs(0);
    platform::sleepMs(5);
    EXPECT_EQ(clock.zeroSleeps(), 1);
    EXPECT_EQ(platform::tickCount(), 1u);  // sleeping does not move the clock unless asked
    clock.setSleepAdvances(true);
    platform::sleepMs(5);
    EXPECT_EQ(platform::tickCount(), 6u);
    clock.setLocalTime({9, 5, 3, 7});
    platform::LocalTime t = platform::localTime();
    EXPECT_EQ(t.hour * 1000 + t.minute * 100 + t.second * 10 + t.millisecond, 9000 + 500 + 30 + 7);
}

TEST(Ticks, SystemClockMovesForward) {
    auto start = std::chrono::steady_clock::now();
    uint32_t first = platform::tickCount();
    platform::sleepMs(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    // The tick moves in steps of the system timer (about 16 ms on Windows),
    // and under wine it can lag a busy machine by a hundred milliseconds and
    // more: give it time to show the sleep.
    int32_t moved = platform::tickDifference(platform::tickCount(), first);
    for (int i = 0; i < 100 && moved < 15; ++i) {
        platform::sleepMs(20);
        moved = platform::tickDifference(platform::tickCount(), first);
    }
    EXPECT_GE(moved, 15);
}

}  // namespace
