// SPDX-License-Identifier: MIT
// The drive loops' wake schedule: after each step that changed something,
// one wake per time limit, a millisecond after the limit has passed; wakes
// that a round has reached are dropped; the earliest pending one is next;
// only the last few changes count.
#include "cli/wake_schedule.h"

#include <gtest/gtest.h>

namespace {

using cli::WakeSchedule;

TEST(WakeScheduleTest, WakesOnceEachLimitHasPassedSinceEachChange) {
    WakeSchedule schedule({100, 250, 2000});
    EXPECT_EQ(schedule.nextWake(0), -1) << "nothing changed yet: nothing to wake for";
    schedule.changedAt(1000);
    EXPECT_EQ(schedule.nextWake(1000), 1101);
    schedule.changedAt(1050);  // a later change keeps the earlier one's wakes
    EXPECT_EQ(schedule.nextWake(1050), 1101);
    EXPECT_EQ(schedule.nextWake(1101), 1151) << "a round at 1101 has seen the first wake";
    EXPECT_EQ(schedule.nextWake(1151), 1251);
    EXPECT_EQ(schedule.nextWake(1251), 1301);
    EXPECT_EQ(schedule.nextWake(1301), 3001);
    EXPECT_EQ(schedule.nextWake(3001), 3051);
    EXPECT_EQ(schedule.nextWake(3051), -1);
}

TEST(WakeScheduleTest, ChangesInTheSameMillisecondShareTheirWakes) {
    WakeSchedule schedule({10});
    schedule.changedAt(500);
    schedule.changedAt(500);
    EXPECT_EQ(schedule.nextWake(500), 511);
    EXPECT_EQ(schedule.nextWake(511), -1);
}

TEST(WakeScheduleTest, OnlyTheLastChangesCount) {
    WakeSchedule schedule({1000});
    schedule.changedAt(0);
    for (int64_t t = 1; t <= static_cast<int64_t>(WakeSchedule::kKeptChanges); ++t)
        schedule.changedAt(t);
    EXPECT_EQ(schedule.nextWake(0), 1002) << "the change at 0 was dropped, the one at 1 kept";
}

TEST(WakeScheduleTest, ASleepEndsAtTheNextWakeOrTheCap) {
    WakeSchedule schedule({60000});
    int64_t now = cli::monotonicMs();
    EXPECT_EQ(cli::msUntilWake(schedule, now, 0), 0);
    int32_t capped = cli::msUntilWake(schedule, now, 500);
    EXPECT_GT(capped, 0);
    EXPECT_LE(capped, 500);
    schedule.changedAt(now - 60001);  // its wake has passed, but no round has seen it
    EXPECT_EQ(cli::msUntilWake(schedule, now - 60001, 500), 0);
}

}  // namespace
