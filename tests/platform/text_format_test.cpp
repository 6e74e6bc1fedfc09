// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// Checks that formatText returns the number of characters stored, without the terminator, when the
// text fits, when it is cut, and when the slot has one byte or is null.
TEST(FormatText, FitsAndReportsLength) {
    char slot[81];
    EXPECT_EQ(platform::formatText(slot, sizeof slot, "COM%d: Packet=%d ACKed", 1, 7), 20);
    EXPECT_STREQ(slot, "COM1: Packet=7 ACKed");
}

TEST(FormatText, LongTextIsCutAtTheSlotAndNothingPastItIsTouched) {
    // The first 16 bytes are the slot, which 15 letters and the terminator fill; the last 8 are
    // the guard.
    char guarded[16 + 8];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_EQ(platform::formatText(guarded, 16, "%s", "abcdefghijklmnopqrstuvwxyz"), 15);
    EXPECT_STREQ(guarded, "abcdefghijklmno");
    for (std::size_t i = 16; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], '#') << i;
}

TEST(FormatText, DegenerateSlots) {
    char one[1] = {'x'};
    EXPECT_EQ(platform::formatText(one, 1, "%s", "abc"), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(platform::formatText(nullptr, 10, "abc"), 0);
}

}  // namespace
