// SPDX-License-Identifier: MIT
// The per-port message ring: oldest first, a text cut to the caller's buffer
// still counts as taken, the ring wraps, and the GetMessage rules for a
// missing buffer, a buffer without room and a port that is not acquired.
#include "transfer_common/message_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Record {
    char messages[4][16] = {};
    int32_t msgRead = 0;
    int32_t msgWrite = 0;
};

void post(Record& record, const char* text) {
    std::strcpy(xfer::nextRingSlot(record.messages, record.msgWrite), text);
}

std::string take(Record& record, int32_t size = 16) {
    char buffer[16] = "untouched";
    int32_t n = xfer::takePortMessage(&record, -1, buffer, size);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)));
    return buffer;
}

TEST(MessageRing, GivesTextsOldestFirstAcrossTheWrap) {
    Record record;
    for (int round = 0; round < 3; ++round) {  // past the end of the slots
        post(record, "one");
        post(record, "two");
        EXPECT_EQ(take(record), "one");
        EXPECT_EQ(take(record), "two");
        EXPECT_EQ(take(record), "");
    }
}

TEST(MessageRing, CutsATextToTheBufferAndCountsItTaken) {
    Record record;
    post(record, "a longer text");
    post(record, "next");
    EXPECT_EQ(take(record, 5), "a lo");
    EXPECT_EQ(take(record), "next");
}

TEST(MessageRing, FollowsTheGetMessageRulesForBuffersAndPorts) {
    Record record;
    post(record, "kept");
    EXPECT_EQ(xfer::takePortMessage(&record, -1, nullptr, 16), 0);
    char none[4] = "abc";
    EXPECT_EQ(xfer::takePortMessage(&record, -1, none, 0), 0);
    EXPECT_STREQ(none, "abc") << "a buffer of no size is left alone";
    char one[1] = {'x'};
    EXPECT_EQ(xfer::takePortMessage(&record, -1, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    char buffer[16] = "stale";
    EXPECT_EQ(xfer::takePortMessage<Record>(nullptr, -7, buffer, 16), -7);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
