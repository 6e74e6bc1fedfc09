/* SPDX-License-Identifier: MIT */
// The text-transfer context put back to its load-time state, a scripted line,
// a virtual clock and a scratch directory, shared by the TLN64 unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "text_transfer/text_transfer.h"
#include "text_transfer/tln64.h"

namespace tlntest {

constexpr char kXonChar = '\x11';
constexpr char kXoffChar = '\x13';
constexpr char kCanChar = '\x18';
const std::string kSixCans(6, kCanChar);
// The port on which each test puts its line.
constexpr int32_t kTestPort = 5;

// Closes a file the last test may have left and zeroes the context, as when
// the library has just been loaded.
inline void resetContext() {
    tln::closeTransferFile();
    tln::context() = tln::TextTransfer{};
}

// Every queued message, oldest first; the queue is empty afterwards.
inline std::vector<std::string> takeMessages() {
    std::vector<std::string> out;
    char text[TL_MESSAGE_SIZE];
    while (tlGetMessage(text, TL_MESSAGE_SIZE) == 1) out.emplace_back(text);
    return out;
}

// Handles this process has open right now.
inline int openDescriptors() {
    return testsupport::openHandleCount();
}

// A scripted line that can also fail the n-th call (counted from 1) of
// GetChar or PutChar, for failures in the middle of a step.
class FaultingLine : public testsupport::ScriptedLine {
  public:
    void failGetCharCall(int n, int32_t code) { getFail_ = {n, code}; }
    void failPutCharCall(int n, int32_t code) { putFail_ = {n, code}; }
    int32_t getChar() override {
        if (++getCalls_ == getFail_.call) failNext(testsupport::LineCall::GetChar, getFail_.code);
        return ScriptedLine::getChar();
    }
    int32_t putChar(uint8_t ch) override {
        if (++putCalls_ == putFail_.call) failNext(testsupport::LineCall::PutChar, putFail_.code);
        return ScriptedLine::putChar(ch);
    }

  private:
    struct Fault {
        int call = 0;
        int32_t code = 0;
    };
    Fault getFail_;
    Fault putFail_;
    int getCalls_ = 0;
    int putCalls_ = 0;
};

// One driver call: the state it began in and what it returned.
struct Step {
    int32_t state;
    int32_t result;
    bool operator==(const Step& other) const {
        return state == other.state && result == other.result;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.state << "," << s.result << "}";
}

class TextTransferTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = kTestPort;

    explicit TextTransferTest(uint32_t startTick = 1000) : clock_(startTick) {}

    void SetUp() override {
        resetContext();
        auto line = std::make_unique<FaultingLine>();
        line_ = line.get();
        plk::detachBackend(kPort);
        ASSERT_EQ(plk::attachBackend(kPort, std::move(line)), 0);
        dir_ = testsupport::makeTempDir("tln_test_");
        ASSERT_FALSE(dir_.empty());
    }

    void TearDown() override {
        resetContext();
        ClosePort(kPort);
        std::filesystem::remove_all(dir_);
    }

    tln::TextTransfer& ctx() { return tln::context(); }

  public:
    // Scratch files, for the tables of cases too.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string writeFile(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    std::string readFile(const std::string& fullPath) const {
        return testsupport::readFile(fullPath);
    }

  protected:
    // One driver call, recorded with the state it began in.
    Step step() {
        int32_t state = tlGetParameter(TL_PARAM_STATE);
        return Step{state, tlDriver()};
    }

    // Calls the driver until it returns 1, moving the clock on by advanceMs
    // after every call; the last recorded step is the one that returned 1.
    std::vector<Step> runToEnd(uint32_t advanceMs = 0, int maxCalls = 200000) {
        std::vector<Step> steps;
        for (int i = 0; i < maxCalls; ++i) {
            steps.push_back(step());
            if (steps.back().result == 1) return steps;
            clock_.advance(advanceMs);
        }
        ADD_FAILURE() << "the driver did not come back to idle in " << maxCalls << " calls";
        return steps;
    }

    static std::vector<int32_t> statesOf(const std::vector<Step>& steps) {
        std::vector<int32_t> states;
        for (const Step& s : steps) states.push_back(s.state);
        return states;
    }

    testsupport::VirtualClock clock_;
    FaultingLine* line_ = nullptr;
    std::string dir_;
};

}  // namespace tlntest
