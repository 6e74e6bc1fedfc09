/* SPDX-License-Identifier: MIT */
// A receiving port on the scripted line and the virtual clock, with a fresh
// directory for the files it creates, and the packets a sender would send.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "serial_port/plk64.h"
#include "tests/support/line_packets.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace rxtest {

using testsupport::Check;
using testsupport::crc16;
using testsupport::kAck;
using testsupport::kCan;
using testsupport::kEot;
using testsupport::kNak;
using testsupport::kSoh;
using testsupport::kStx;
using testsupport::packet;

// Packet 0 of a batch: the text (name, zero byte, size and whatever a sender
// adds) padded with zero bytes.
inline std::string headerPacket(const std::string& text, int blockSize = 128) {
    return packet(0, text, Check::Crc, blockSize, '\0');
}

// The same packet with one data byte changed, so that its check fails.
inline std::string damaged(std::string whole) {
    whole[10] = static_cast<char>(whole[10] ^ 0x40);
    return whole;
}

// Bytes 0, 1, 2, ... of the given length.
inline std::string pattern(std::size_t length, int seed = 0) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return out;
}

class ReceiveTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 0;
    // Calls in a row that leave the state as it was: the receiver waits.
    static constexpr int kSettledCalls = 20;

    void SetUp() override {
        ASSERT_EQ(bkAcquire(kPort, kPort), 0);
        line_ = &testsupport::openScriptedLine(kPort);
        std::string scratch = testsupport::makeTempDir("bkt_rx_");
        ASSERT_FALSE(scratch.empty());
        root_ = scratch;
        dir_ = root_ / "in";
        std::filesystem::create_directory(dir_);
        ASSERT_GT(bkSetString(kPort, ':', dir_.string().c_str()), 1);
        bkDebug(0);
        takeMessages();
    }

    void TearDown() override {
        bkAbort(kPort);
        bkRelease();
        ClosePort(kPort);
        bkt::restoreDefaultSettings();
        std::filesystem::remove_all(root_);
    }

    testsupport::ScriptedLine& line() { return *line_; }

    int32_t state() { return bkGetParameter(kPort, BK_GET_STATE); }
    int32_t result() { return bkGetParameter(kPort, BK_GET_RESULT); }

    // Starts a receive and steps it to the wait after its first startup
    // character; returns the bytes written so far (that character).
    std::string start(char ncg, bool batch, const char* name = "out.bin") {
        EXPECT_EQ(bkStartRx(kPort, name, ncg, batch ? 1 : 0), 1);
        pump();
        EXPECT_EQ(state(), 302);
        return line().takeWritten();
    }

    // Calls the driver without moving the clock until the transfer is idle
    // or no call changes the state any more (it waits for the line or time).
    int32_t pump(int limit = 100000) {
        clock_.clearSleeps();
        int32_t last = -1;
        int same = 0;
        for (int i = 0; i < limit; ++i) {
            int32_t now = bkDriver(kPort);
            if (now <= 0) return now;
            same = now == last ? same + 1 : 0;
            if (same >= kSettledCalls) return now;
            last = now;
        }
        ADD_FAILURE() << "the receiver never settled";
        return last;
    }

    // Moves the clock on by ms, one millisecond at a time, calling the
    // driver after each; stops early when the transfer ends.
    int32_t runFor(uint32_t ms) {
        int32_t now = pump();
        for (uint32_t i = 0; i < ms && now > 0; ++i) {
            clock_.advance(1);
            now = pump();
        }
        return now;
    }

    // Feeds bytes and runs until the receiver waits again.
    std::string deliver(const std::string& bytes) {
        line().feed(bytes);
        pump();
        return line().takeWritten();
    }

    // Feeds EOT and lets the line stay quiet long enough for its ACK.
    std::string endWithEot() {
        line().feed(std::string(1, kEot));
        runFor(200);
        return line().takeWritten();
    }

    std::vector<std::string> takeMessages() {
        std::vector<std::string> out;
        char buffer[128];
        while (bkGetMessage(kPort, buffer, sizeof buffer) > 0) out.emplace_back(buffer);
        return out;
    }

    bool hasMessage(const std::string& text) {
        for (const std::string& m : takeMessages()) {
            if (m == text) return true;
        }
        return false;
    }

    std::string fileText(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool fileExists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // Every entry under the test's root, the receive directory included.
    std::vector<std::string> entriesUnderRoot() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
            out.push_back(e.path().lexically_relative(root_).generic_string());
        }
        return out;
    }

    testsupport::VirtualClock clock_{1000};
    testsupport::ScriptedLine* line_ = nullptr;
    std::filesystem::path root_;
    std::filesystem::path dir_;
};

}  // namespace rxtest
