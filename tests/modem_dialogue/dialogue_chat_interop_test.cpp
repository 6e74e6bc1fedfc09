// SPDX-License-Identifier: MIT
// DLR64 against a real peer: ppp's chat plays the modem on a pty pair while
// the library drives the other end through OpenPort, in real time. chat
// exits 0 only when every expected string arrived (the carriage returns
// included), and its -v log shows exactly what it received before each match.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "modem_dialogue/dialogue_slot.h"
#include "modem_dialogue/dlr64.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "tests/modem_dialogue/chat_modem.h"

namespace dlrtest {
namespace {

constexpr int32_t kPort = 5;
constexpr uint32_t kTestLimitMs = 20000;  // each test's own limit
constexpr int32_t kBaud = 38400;

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class DialogueChatInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        chatPath_ = ChatModem::findChat();
        if (chatPath_.empty()) {
            if (underCi()) FAIL() << "ppp's chat is not installed (package ppp)";
            GTEST_SKIP() << "ppp's chat is not installed (package ppp)";
        }
        for (dlr::DialogueSlot& slot : dlr::dialogueTable) slot = dlr::DialogueSlot{};
        started_ = platform::tickCount();
    }
    void TearDown() override {
        dlBreak(kPort);
        ClosePort(kPort);
    }

    // Calls dlDriver about once a millisecond until the slot is idle; false
    // (with the operation broken off) when the test's limit passes first.
    bool runToIdle() {
        for (;;) {
            dlDriver(kPort);
            if (dlr::dialogueTable[kPort].state == dlr::SlotState::Idle) return true;
            if (platform::tickDifference(platform::tickCount(), started_) >
                static_cast<int32_t>(kTestLimitMs)) {
                dlBreak(kPort);
                return false;
            }
            platform::sleepMs(1);
        }
    }

    int32_t send(const char* text) {
        if (dlSendTo(kPort, 5, text) != 1 || !runToIdle()) return -1;
        return dlResult(kPort);
    }

    int32_t waitFor(const char* answers, int32_t limit) {
        if (dlWaitFor(kPort, limit, answers) < 1 || !runToIdle()) return -1;
        return dlResult(kPort);
    }

    std::string chatPath_;
    uint32_t started_ = 0;
};

TEST_F(DialogueChatInterop, DialsAndConnects) {
    ChatModem modem(chatPath_,
                    {"-v", "-s", "-t", "5", "ATZ\\r", "OK", "ATDT5551234\\r", "\\dCONNECT 9600"});
    ASSERT_EQ(OpenPort(kPort, modem.device().c_str(), kBaud), 0);

    EXPECT_EQ(send("~ATZ!"), 1);
    EXPECT_EQ(waitFor("ok|error", 5000), 48);
    EXPECT_EQ(send("ATDT5551234!"), 1);
    const uint32_t dialled = platform::tickCount();
    EXPECT_EQ(waitFor("NO CARRIER|BUSY|CONNECT", 5000), 50);
    EXPECT_GE(platform::tickDifference(platform::tickCount(), dialled), 900)
        << "chat answers only after a pause of a second";

    EXPECT_EQ(modem.waitExit(5000), 0) << modem.log();
    const std::string log = modem.log();
    EXPECT_NE(log.find("expect (ATZ^M)\nATZ^M\n -- got it"), std::string::npos) << log;
    EXPECT_NE(log.find("expect (ATDT5551234^M)\nATDT5551234^M\n -- got it"), std::string::npos)
        << log;
}

TEST_F(DialogueChatInterop, ControlCodeAndNoCarrier) {
    ChatModem modem(chatPath_,
                    {"-v", "-s", "-t", "5", "AT\\r", "OK", "ATDT555\\r", "\\dNO CARRIER"});
    ASSERT_EQ(OpenPort(kPort, modem.device().c_str(), kBaud), 0);

    EXPECT_EQ(send("AT^M"), 1);
    EXPECT_EQ(waitFor("OK", 5000), 48);
    EXPECT_EQ(send("ATDT555!"), 1);
    EXPECT_EQ(waitFor("CONNECT|BUSY|NO CARRIER", 5000), 50);

    EXPECT_EQ(modem.waitExit(5000), 0) << modem.log();
    const std::string log = modem.log();
    EXPECT_NE(log.find("expect (AT^M)\nAT^M\n -- got it"), std::string::npos) << log;
}

TEST_F(DialogueChatInterop, WaitsOutRingingThenHangsUp) {
    // chat rings twice a second apart, then answers the escape and ATH0.
    ChatModem modem(chatPath_,
                    {"-v", "-s", "-t", "8", "", "RING\\dRING", "+++", "OK", "ATH0\\r", "OK"});
    ASSERT_EQ(OpenPort(kPort, modem.device().c_str(), kBaud), 0);

    const uint32_t start = platform::tickCount();
    ASSERT_EQ(dlQuiet(kPort, 1500), 1);
    ASSERT_TRUE(runToIdle());
    EXPECT_EQ(dlResult(kPort), 1);
    EXPECT_GE(platform::tickDifference(platform::tickCount(), start), 2000)
        << "the second ring restarts the silence";
    EXPECT_EQ(RxQue(kPort), 0);

    EXPECT_EQ(send("~+++~"), 1);
    EXPECT_EQ(waitFor("OK", 5000), 48);
    EXPECT_EQ(send("ATH0!"), 1);
    EXPECT_EQ(waitFor("OK|ERROR", 5000), 48);

    EXPECT_EQ(modem.waitExit(5000), 0) << modem.log();
    const std::string log = modem.log();
    EXPECT_NE(log.find("expect (+++)\n+++\n -- got it"), std::string::npos) << log;
    EXPECT_NE(log.find("expect (ATH0^M)\nATH0^M\n -- got it"), std::string::npos) << log;
}

TEST_F(DialogueChatInterop, SilentModemTimesOut) {
    // chat waits for a command that never comes and says nothing.
    ChatModem modem(chatPath_, {"-v", "-s", "-t", "2", "ATX\\r", "OK"});
    ASSERT_EQ(OpenPort(kPort, modem.device().c_str(), kBaud), 0);

    EXPECT_EQ(send("ATZ!"), 1);
    const uint32_t asked = platform::tickCount();
    EXPECT_EQ(waitFor("OK|ERROR", 400), 0);
    const int32_t waited = platform::tickDifference(platform::tickCount(), asked);
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 3000);
    EXPECT_EQ(modem.waitExit(6000), 3) << "chat timed out waiting: " << modem.log();
}

}  // namespace
}  // namespace dlrtest
