// SPDX-License-Identifier: MIT
// What the Windows platform layer must do beyond the shared platform tests:
// the traps of the 16-bit-compatible file calls, 64-bit seeks, share modes,
// global-heap blocks and the system clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

// Checks the platform layer by calling it and comparing the result with known values or with what
// Windows itself reports. The file tests share this fixture, which gives each test a path of its
// own and deletes the file afterwards; the handles are the test's to close. The memory, clock and
// path tests stand alone and release what they take. In the file tests the order of calls matters,
// since each seek or write starts from the state the previous one left.
class Win32Files : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time out of
        // each other's files.
        path_ = std::string(::testing::TempDir()) + "win32_files_" +
                std::to_string(GetCurrentProcessId()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }
    std::string path_;
};

TEST_F(Win32Files, WritingNothingDoesNotCutTheFile) {
    int32_t h = platform::fileCreate(path_.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(platform::fileWrite(h, "abcdef", 6), 6);
    ASSERT_EQ(platform::fileSeek(h, 2, platform::SeekFrom::Start), 2);
    // The old _lwrite call sets the end of the file at the current position when asked to write
    // zero bytes. Here that would leave 2 bytes, so the seek to the end must still give 6.
    EXPECT_EQ(platform::fileWrite(h, "", 0), 0);
    EXPECT_EQ(platform::fileSeek(h, 0, platform::SeekFrom::End), 6);
    EXPECT_EQ(platform::fileClose(h), 0);
}

TEST_F(Win32Files, SeeksReachPastFourGiBAndRefuseNegativePositions) {
    int32_t h = platform::fileCreate(path_.c_str());
    ASSERT_GT(h, 0);
    // 5368709120 needs more than 32 bits; a seek that lost the upper half would answer 1073741824.
    // The shift is done in int64_t because it would overflow an int.
    const int64_t fiveGiB = int64_t{5} << 30;
    EXPECT_EQ(platform::fileSeek(h, fiveGiB, platform::SeekFrom::Start), fiveGiB);
    EXPECT_EQ(platform::fileSeek(h, 1, platform::SeekFrom::Current), fiveGiB + 1);
    EXPECT_EQ(platform::fileSeek(h, -1, platform::SeekFrom::Start), -1);
    EXPECT_EQ(platform::fileSeek(h, 0, platform::SeekFrom::End), 0);  // nothing was written
    EXPECT_EQ(platform::fileClose(h), 0);
}

TEST_F(Win32Files, AFileOpenForReadingCannotBeRecreatedMeanwhile) {
    int32_t writer = platform::fileCreate(path_.c_str());
    ASSERT_GT(writer, 0);
    ASSERT_EQ(platform::fileWrite(writer, "data", 4), 4);
    ASSERT_EQ(platform::fileClose(writer), 0);

    int32_t reader = platform::fileOpenRead(path_.c_str());
    ASSERT_GT(reader, 0);
    // Creating would empty the file, so the refusal has to come before any change: the read below
    // must still find the 4 bytes.
    EXPECT_EQ(platform::fileCreate(path_.c_str()), -1);
    char buffer[8] = {};
    EXPECT_EQ(platform::fileRead(reader, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "data");
    EXPECT_TRUE(testsupport::fileHandleIsOpen(reader));
    EXPECT_EQ(platform::fileClose(reader), 0);
    EXPECT_FALSE(testsupport::fileHandleIsOpen(reader));
    EXPECT_EQ(platform::fileClose(reader), -1);  // a closed handle is refused
}

TEST(Win32Memory, BlocksAreAlignedZeroedAndIndependent) {
    constexpr int kBlocks = 64;
    unsigned char* blocks[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        // Sizes run from 1 to 2332 bytes, many of them no multiple of the alignment.
        std::size_t size = static_cast<std::size_t>(1 + i * 37);
        blocks[i] = static_cast<unsigned char*>(platform::allocateZeroed(size));
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % alignof(std::max_align_t), 0u);
        for (std::size_t b = 0; b < size; ++b) ASSERT_EQ(blocks[i][b], 0) << i << " " << b;
        for (std::size_t b = 0; b < size; ++b) blocks[i][b] = static_cast<unsigned char>(i);
    }
    // Checked only once every block has been filled, so a block that overlaps another shows the
    // wrong number here.
    for (int i = 0; i < kBlocks; ++i) {
        std::size_t size = static_cast<std::size_t>(1 + i * 37);
        for (std::size_t b = 0; b < size; ++b) ASSERT_EQ(blocks[i][b], i) << i << " " << b;
    }
    // Odd blocks go first, from 63 down to 1, then the even ones upwards. Each is released once,
    // in an order unlike that of allocation.
    for (int i = kBlocks - 1; i >= 0; i -= 2) platform::releaseBlock(blocks[i]);
    for (int i = 0; i < kBlocks; i += 2) platform::releaseBlock(blocks[i]);
}

TEST(Win32Memory, EmptyAndImpossibleRequests) {
    // A request for nothing still gives a pointer that can be released, so null can only mean
    // failure.
    void* empty = platform::allocateZeroed(0);
    EXPECT_NE(empty, nullptr);
    platform::releaseBlock(empty);
    platform::releaseBlock(nullptr);
    EXPECT_EQ(platform::allocateZeroed(SIZE_MAX), nullptr);
    // Adding a small header or rounding up would wrap this size round to a tiny one, and the
    // request would wrongly succeed.
    EXPECT_EQ(platform::allocateZeroed(SIZE_MAX - 8), nullptr);
}

TEST(Win32Clock, TicksAndLocalTimeComeFromTheSystem) {
    DWORD before = GetTickCount();
    uint32_t tick = platform::tickCount();
    DWORD after = GetTickCount();
    // Compared through a signed difference, since GetTickCount wraps to zero after about 49.7 days
    // and a plain comparison would then fail.
    EXPECT_GE(platform::tickDifference(tick, before), 0);
    EXPECT_GE(platform::tickDifference(after, tick), 0);

    SYSTEMTIME system;
    GetLocalTime(&system);
    platform::LocalTime local = platform::localTime();
    int systemSeconds = system.wHour * 3600 + system.wMinute * 60 + system.wSecond;
    int localSeconds = local.hour * 3600 + local.minute * 60 + local.second;
    // Seconds from the first clock reading to the second, across midnight too: 23:59:59 followed
    // by 00:00:00 gives (0 - 86399 + 86400) % 86400 = 1.
    int apart = (localSeconds - systemSeconds + 86400) % 86400;
    EXPECT_LE(apart, 1);
    EXPECT_GE(local.millisecond, 0);
    EXPECT_LT(local.millisecond, 1000);
}

TEST(Win32Clock, SleepingWaitsAtLeastTheTimeAsked) {
    platform::sleepMs(0);  // gives up the time slice and comes back
    // Measured with the performance counter: GetTickCount moves in steps of
    // the system timer and, under wine, can lag a busy machine.
    LARGE_INTEGER frequency;
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    platform::sleepMs(50);
    QueryPerformanceCounter(&after);
    double elapsedMs = static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                       static_cast<double>(frequency.QuadPart);
    // Allows 5 ms less than the 50 asked for. There is no upper limit, because a busy machine may
    // wake the thread late.
    EXPECT_GE(elapsedMs, 45.0);
}

TEST(Win32Paths, DirectorySeparatorIsBackslashAndScratchDirectoriesAreFresh) {
    EXPECT_EQ(platform::directorySeparator(), '\\');
    std::string first = testsupport::makeTempDir("win32_paths_");
    std::string second = testsupport::makeTempDir("win32_paths_");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    std::string file = testsupport::pathIn(first, "f.txt");
    EXPECT_EQ(file, first + "\\f.txt");
    int32_t h = platform::fileCreate(file.c_str());
    EXPECT_GT(h, 0);
    platform::fileClose(h);
    // The file has to be closed and deleted first, as RemoveDirectoryA removes only an empty
    // directory.
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(first.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(second.c_str()));
}

}  // namespace
