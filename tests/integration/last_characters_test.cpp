// SPDX-License-Identifier: MIT
// Each library's last characters reach the line although the application
// makes no call on the port once the library says it is done: TLN64's end
// character after the file and tlAbort's CANs, DLR64's command text. Our end
// is a pty's slave opened with OpenPort; the test reads the master.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "tests/support/pty_pair.h"
#include "text_transfer/tln64.h"

namespace {

using testsupport::PtyPair;

constexpr int32_t kPort = 3;
// Generous: what is held never comes at all.
constexpr int kArrivalMs = 2000;
constexpr auto kDriveLimit = std::chrono::seconds(10);

class LastCharactersTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenPort(kPort, pty_.slaveName().c_str(), 115200), 0); }
    void TearDown() override {
        tlInit(kPort, 4096, 0);
        ClosePort(kPort);
        if (!file_.empty()) std::remove(file_.c_str());
    }

    // What the master gets within the bound, as text.
    std::string arrives(std::size_t count) {
        std::vector<uint8_t> got = pty_.readFromPortFor(count, kArrivalMs);
        return std::string(got.begin(), got.end());
    }

    std::string writeFile(const std::string& text) {
        file_ = ::testing::TempDir() + "last_characters.txt";
        FILE* out = std::fopen(file_.c_str(), "wb");
        if (out == nullptr) return "";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        return file_;
    }

    PtyPair pty_;
    std::string file_;
};

// Steps driver until it reports done (its result is done), within the limit.
template <typename Step>
bool driveUntil(Step step, int32_t done) {
    auto giveUp = std::chrono::steady_clock::now() + kDriveLimit;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (step() == done) return true;
    }
    return false;
}

TEST_F(LastCharactersTest, TextSendEndsWithItsEndCharacterOnTheLine) {
    const std::string text = "first line\nlast line\n";
    std::string name = writeFile(text);
    ASSERT_FALSE(name.empty());
    tlInit(kPort, 4096, 0);
    tlStartTx(name.c_str(), 0, 0x1A, 0);
    ASSERT_TRUE(driveUntil([] { return tlDriver(); }, 1));
    ASSERT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(arrives(text.size() + 1), text + "\x1A");
}

TEST_F(LastCharactersTest, TextAbortsCansReachTheLine) {
    tlInit(kPort, 4096, 0);
    EXPECT_EQ(tlAbort(), 0);
    EXPECT_EQ(arrives(6), std::string(6, '\x18'));
}

TEST_F(LastCharactersTest, DialogueCommandReachesTheLine) {
    ASSERT_EQ(dlSendTo(kPort, 0, "ATZ!"), 1);
    ASSERT_TRUE(driveUntil([] { return dlDriver(kPort); }, 0));
    EXPECT_EQ(arrives(4), "ATZ\r");
}

}  // namespace
