// SPDX-License-Identifier: MIT
// Gathered writes: a handle's small writes stay in memory until the buffer is
// full or the handle is read, seeked or closed, reach the file in the order
// written, and a failed system write is answered by the call that made it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace {

class GatheredWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::string(::testing::TempDir()) + "gathered_" + std::to_string(getpid());
        handle_ = platform::fileCreate(path_.c_str());
        ASSERT_GT(handle_, 0);
        ASSERT_TRUE(platform::fileGatherWrites(handle_));
    }
    void TearDown() override {
        if (handle_ > 0) platform::fileClose(handle_);
        std::remove(path_.c_str());
    }

    // What the file holds on disk now, as another program would see it.
    std::string onDisk() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int32_t closeHandle() {
        int32_t r = platform::fileClose(handle_);
        handle_ = 0;
        return r;
    }

    std::string path_;
    int32_t handle_ = 0;
};

TEST_F(GatheredWrites, SmallWritesReachTheFileAtTheCloseInOrder) {
    EXPECT_EQ(platform::fileWrite(handle_, "abc", 3), 3);
    EXPECT_EQ(platform::fileWrite(handle_, "de", 2), 2);
    EXPECT_EQ(onDisk(), "") << "a small write went straight out";
    EXPECT_EQ(closeHandle(), 0);
    EXPECT_EQ(onDisk(), "abcde");
}

TEST_F(GatheredWrites, ASeekOrReadFirstWritesWhatIsHeld) {
    EXPECT_EQ(platform::fileWrite(handle_, "hello", 5), 5);
    EXPECT_EQ(platform::fileSeek(handle_, 0, platform::SeekFrom::End), 5);
    EXPECT_EQ(onDisk(), "hello");
    EXPECT_EQ(platform::fileWrite(handle_, "!", 1), 1);
    char c = 0;
    EXPECT_EQ(platform::fileRead(handle_, &c, 1), -1);  // opened for writing only
    EXPECT_EQ(onDisk(), "hello!");
}

TEST_F(GatheredWrites, AFullBufferGoesOutAndABigWriteGoesStraightThrough) {
    std::string piece(1000, 'x');
    int32_t written = 0;
    while (written + 1000 <= platform::kGatheredBytes) {
        ASSERT_EQ(platform::fileWrite(handle_, piece.data(), 1000), 1000);
        written += 1000;
    }
    EXPECT_EQ(onDisk(), "");
    std::string next(1000, 'y');  // does not fit behind what is held
    ASSERT_EQ(platform::fileWrite(handle_, next.data(), 1000), 1000);
    EXPECT_EQ(onDisk().size(), static_cast<std::size_t>(written)) << "the full buffer was kept";
    std::string big(static_cast<std::size_t>(platform::kGatheredBytes), 'z');
    ASSERT_EQ(platform::fileWrite(handle_, big.data(), platform::kGatheredBytes),
              platform::kGatheredBytes);
    EXPECT_EQ(onDisk(), std::string(static_cast<std::size_t>(written), 'x') + next + big);
    EXPECT_EQ(closeHandle(), 0);
}

// /dev/full takes no data: the failure comes with the call that writes out.
TEST(GatheredWriteFailures, AreAnsweredByTheWriteThatFillsTheBufferOrByTheClose) {
    int32_t h = platform::fileCreate("/dev/full");
    ASSERT_GT(h, 0);
    ASSERT_TRUE(platform::fileGatherWrites(h));
    EXPECT_EQ(platform::fileWrite(h, "abc", 3), 3);
    EXPECT_EQ(platform::fileClose(h), -1);

    h = platform::fileCreate("/dev/full");
    ASSERT_GT(h, 0);
    ASSERT_TRUE(platform::fileGatherWrites(h));
    std::string filler(static_cast<std::size_t>(platform::kGatheredBytes), 'f');
    EXPECT_EQ(platform::fileWrite(h, filler.data(), platform::kGatheredBytes - 1),
              platform::kGatheredBytes - 1);
    EXPECT_EQ(platform::fileWrite(h, "gh", 2), -1);
    // What failed is not tried again: the close has nothing left to write.
    EXPECT_EQ(platform::fileClose(h), 0);

    EXPECT_FALSE(platform::fileGatherWrites(0));
}

}  // namespace
