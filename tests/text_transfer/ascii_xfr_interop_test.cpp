// SPDX-License-Identifier: MIT
// TLN64 against minicom's ascii-xfr over a pseudo-terminal pair. Our end
// opens the pty slave with OpenPort; ascii-xfr runs with the pty master as
// its standard input and output. This test keeps its own descriptors on both
// ends until the peer is done, so that neither side sees a hang-up.
//
// ascii-xfr's own line-ending handling (not switched off with -n here):
//  - sending, it sends each LF as CR LF (an LF already preceded by CR, and a
//    lone CR, go out unchanged);
//  - receiving, it drops every CR and stops at Control-Z, which it does not
//    store.
// Both tests state the expected file in those terms.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/text_transfer/tln_fixture.h"

extern char** environ;

namespace tlntest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPtyPort = 40;

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// ascii-xfr on the PATH, or the empty text.
std::string findAsciiXfr() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/ascii-xfr";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// A pty pair with a peer program on its master.
class PtyPeer {
  public:
    PtyPeer() {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        slaveName_ = name;
    }
    ~PtyPeer() {
        kill();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ready() const { return master_ >= 0; }
    const std::string& slaveName() const { return slaveName_; }

    bool start(const std::vector<std::string>& args, const std::string& logPath) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, master_, 0);
        posix_spawn_file_actions_adddup2(&actions, master_, 1);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }

    // The peer's exit status once it has ended by itself within limit; -1
    // when it had to be killed.
    int waitFor(std::chrono::milliseconds limit) {
        auto giveUp = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > giveUp) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill();
        return -1;
    }

    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    std::string slaveName_;
};

class TlnAsciiXfrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetContext();
        program_ = findAsciiXfr();
        if (program_.empty()) {
            if (underCi()) FAIL() << "ascii-xfr (package minicom) is needed under CI";
            GTEST_SKIP() << "ascii-xfr (package minicom) is not installed";
        }
        char pattern[] = "/tmp/tln_ascii_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(peer_.ready());
        ASSERT_EQ(OpenPort(kPtyPort, peer_.slaveName().c_str(), 115200), 0);
        tlInit(kPtyPort, 4096, 0);
    }
    void TearDown() override {
        tlAbort();
        resetContext();
        ClosePort(kPtyPort);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Calls the driver until it returns 1 or limit passes; true when it ended.
    static bool driveToIdle(std::chrono::milliseconds limit) {
        auto giveUp = Clock::now() + limit;
        while (Clock::now() < giveUp) {
            if (tlDriver() == 1) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }

    // Printable lines of varied length, LF-terminated, reproducible.
    static std::string sampleLines(std::size_t size, bool someCrLf) {
        std::string text;
        uint32_t x = 777;
        while (text.size() < size) {
            x = x * 1664525u + 1013904223u;
            std::size_t length = (x >> 20) % 90;
            for (std::size_t i = 0; i < length; ++i) {
                x = x * 1664525u + 1013904223u;
                text.push_back(static_cast<char>(' ' + (x >> 24) % 95));
            }
            if (someCrLf && (x & 3) == 0) text.push_back('\r');
            text.push_back('\n');
        }
        return text;
    }

    std::string program_;
    std::string dir_;
    PtyPeer peer_;
};

// ascii-xfr sends (no end character): TLN64 captures until the line has been
// quiet for the quiet time.
TEST_F(TlnAsciiXfrTest, CaptureOfAFileSentByAsciiXfrEndsAfterTheQuietTime) {
    std::string text = sampleLines(24 * 1024, false);
    std::string source = dir_ + "/source.txt";
    std::ofstream(source, std::ios::binary) << text;
    std::string capture = dir_ + "/capture.txt";
    tlStartRx(capture.c_str(), 26, 10, 2, 0);
    while (tlGetParameter(TL_PARAM_STATE) != 302) tlDriver();  // flushed and created

    ASSERT_TRUE(peer_.start({program_, "-s", source}, dir_ + "/peer.log"));
    auto started = Clock::now();
    ASSERT_TRUE(driveToIdle(std::chrono::seconds(60))) << "capture did not end";
    auto took = Clock::now() - started;
    EXPECT_EQ(peer_.waitFor(std::chrono::seconds(10)), 0);

    std::string expected;
    for (char c : text) {
        if (c == '\n') expected.push_back('\r');
        expected.push_back(c);
    }
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), static_cast<int32_t>(expected.size()));
    std::string got = testsupport::readFile(capture);
    EXPECT_TRUE(got == expected) << "captured " << got.size() << " of " << expected.size();
    EXPECT_GE(took, std::chrono::seconds(2));  // the quiet time ended it
}

// TLN64 sends with the end character Control-Z: ascii-xfr stores the text
// without its CRs and stops at the Control-Z.
TEST_F(TlnAsciiXfrTest, FileSentWithEndCharacterIsReceivedByAsciiXfr) {
    std::string text = sampleLines(24 * 1024, true);
    std::string source = dir_ + "/source.txt";
    std::ofstream(source, std::ios::binary) << text;
    std::string received = dir_ + "/received.txt";
    ASSERT_TRUE(peer_.start({program_, "-r", received}, dir_ + "/peer.log"));

    tlStartTx(source.c_str(), 0, 26, 0);
    ASSERT_TRUE(driveToIdle(std::chrono::seconds(60))) << "send did not end";
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), static_cast<int32_t>(text.size()));
    // Characters the device has not taken yet go out on later calls on the port.
    auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (TxQue(kPtyPort) > 0 && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(peer_.waitFor(std::chrono::seconds(10)), 0) << "ascii-xfr did not see the end";

    std::string expected;
    for (char c : text) {
        if (c != '\r') expected.push_back(c);
    }
    std::string got = testsupport::readFile(received);
    EXPECT_TRUE(got == expected) << "received " << got.size() << " of " << expected.size();
}

}  // namespace
}  // namespace tlntest
