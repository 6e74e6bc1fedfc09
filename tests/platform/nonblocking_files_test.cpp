// SPDX-License-Identifier: MIT
// The file calls never wait: a FIFO with no peer, a directory or a device
// gives -1 at once (or, for a device written to, a handle whose writes do not
// wait). Each call runs in a child process with a time limit, so that a call
// that blocks fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

constexpr auto kCallLimit = std::chrono::seconds(5);

enum class Outcome { Returned, Blocked };

// Runs call in a child; its result must be the expected one. Blocked when the
// child had not finished within the limit (it is then killed by its id).
Outcome runInChild(const std::function<bool()>& call, bool& asExpected) {
    pid_t child = fork();
    if (child == 0) _exit(call() ? 0 : 1);
    auto until = std::chrono::steady_clock::now() + kCallLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Outcome::Blocked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    asExpected = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return Outcome::Returned;
}

struct NonBlockingCase {
    const char* name;
    std::function<bool(const std::string& fifo, const std::string& dir)> call;
};

void PrintTo(const NonBlockingCase& c, std::ostream* os) {
    *os << c.name;
}

class NonBlockingFiles : public ::testing::TestWithParam<NonBlockingCase> {
  protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("platform_fifo_");
        ASSERT_FALSE(dir_.empty());
        fifo_ = dir_ + "/fifo";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override {
        unlink(fifo_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, fifo_;
};

TEST_P(NonBlockingFiles, ReturnsAtOnceWithTheExpectedResult) {
    bool asExpected = false;
    auto call = [&] { return GetParam().call(fifo_, dir_); };
    ASSERT_EQ(runInChild(call, asExpected), Outcome::Returned) << "the call blocked";
    EXPECT_TRUE(asExpected);
}

INSTANTIATE_TEST_SUITE_P(Files, NonBlockingFiles,
                         ::testing::Values(
                             // Without O_NONBLOCK, open() of a FIFO with no writer waits for one.
                             NonBlockingCase{"FifoWithoutWriterIsNotRead",
                                             [](const std::string& fifo, const std::string&) {
                                                 return platform::fileOpenRead(fifo.c_str()) == -1;
                                             }},
                             NonBlockingCase{"FifoWithoutReaderIsNotCreated",
                                             [](const std::string& fifo, const std::string&) {
                                                 return platform::fileCreate(fifo.c_str()) == -1;
                                             }},
                             NonBlockingCase{"DirectoryIsNotRead",
                                             [](const std::string&, const std::string& dir) {
                                                 return platform::fileOpenRead(dir.c_str()) == -1;
                                             }},
                             NonBlockingCase{"DeviceIsNotRead",
                                             [](const std::string&, const std::string&) {
                                                 return platform::fileOpenRead("/dev/zero") == -1;
                                             }},
                             // Capturing to the null device stays possible.
                             NonBlockingCase{"NullDeviceTakesWrites",
                                             [](const std::string&, const std::string&) {
                                                 int32_t h = platform::fileCreate("/dev/null");
                                                 bool wrote =
                                                     h > 0 && platform::fileWrite(h, "abc", 3) == 3;
                                                 return wrote && platform::fileClose(h) == 0;
                                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO that a reader holds open is still no file to write a transfer to.
TEST(NonBlockingFilesWithPeer, FifoWithAReaderIsNotCreated) {
    std::string dir = testsupport::makeTempDir("platform_fifo_");
    ASSERT_FALSE(dir.empty());
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(platform::fileCreate(fifo.c_str()), -1);
    close(reader);
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

}  // namespace
