// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

// Drives the platform's file calls and its block allocator against the real system and compares
// results with exact values. The file tests run one handle through create, write, seek, read and
// close, and expect -1 where a call must fail. Paths come from a helper that puts the process id
// in the name, so test processes running side by side do not share a file.
std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "platform_files_" + std::to_string(getpid()) + "_" +
           name;
}

TEST(Files, CreateWriteSeekReadClose) {
    std::string path = tempPath("a");
    int32_t h = platform::fileCreate(path.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(platform::fileWrite(h, "hello world", 11), 11);
    EXPECT_EQ(platform::fileClose(h), 0);

    h = platform::fileOpenRead(path.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(platform::fileSeek(h, 0, platform::SeekFrom::End), 11);
    EXPECT_EQ(platform::fileSeek(h, 6, platform::SeekFrom::Start), 6);
    char buf[16] = {};
    EXPECT_EQ(platform::fileRead(h, buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    // The read ended at offset 11, so two back from there is 9.
    EXPECT_EQ(platform::fileSeek(h, -2, platform::SeekFrom::Current), 9);
    EXPECT_EQ(platform::fileClose(h), 0);

    // Creating again empties the file.
    h = platform::fileCreate(path.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(platform::fileSeek(h, 0, platform::SeekFrom::End), 0);
    platform::fileClose(h);
    std::remove(path.c_str());
}

TEST(Files, FailuresGiveMinusOne) {
    EXPECT_EQ(platform::fileOpenRead("/nonexistent/dir/file"), -1);
    EXPECT_EQ(platform::fileCreate("/nonexistent/dir/file"), -1);
    EXPECT_EQ(platform::fileOpenRead(nullptr), -1);
    char b[4];
    EXPECT_EQ(platform::fileRead(0, b, 4), -1);
    EXPECT_EQ(platform::fileWrite(-1, b, 4), -1);
    EXPECT_EQ(platform::fileClose(0), -1);
    EXPECT_EQ(platform::fileSeek(-1, 0, platform::SeekFrom::Start), -1);
}

TEST(Files, HandleIsNeverZeroEvenWhenDescriptorZeroIsFree) {
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // POSIX gives a new descriptor the lowest free number, so with 0 closed the create below would
    // get it; standard input comes back through the saved copy.
    close(0);
    std::string path = tempPath("b");
    int32_t h = platform::fileCreate(path.c_str());
    EXPECT_GT(h, 0);
    platform::fileClose(h);
    dup2(saved, 0);
    close(saved);
    std::remove(path.c_str());
}

TEST(Memory, ZeroedBlocksAndInjectedFailure) {
    auto* block = static_cast<unsigned char*>(platform::allocateZeroed(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    platform::releaseBlock(block);
    // With 1, one allocation still succeeds and the next gives null; -1 ends this before other
    // code allocates.
    platform::failAllocationsAfter(1);
    void* first = platform::allocateZeroed(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(platform::allocateZeroed(8), nullptr);
    platform::failAllocationsAfter(-1);
    platform::releaseBlock(first);
}

}  // namespace
