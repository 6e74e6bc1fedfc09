/* SPDX-License-Identifier: MIT */
// A ZMODEM sender and receiver joined by the virtual null-modem at a
// simulated 115200 baud, driven on the virtual clock by one loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "serial_port/plk64.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_files.h"
#include "tests/support/transfer_pair_loop.h"
#include "tests/support/virtual_clock.h"
#include "zmodem/zmt64.h"

namespace zmtest {

constexpr int32_t kSender = 0;
constexpr int32_t kReceiver = 1;
constexpr int32_t kLineRate = 11520;  // characters per second at 115200 baud
constexpr uint32_t kGraceMs = 120000;

struct Outcome {
    int32_t sender;
    int32_t receiver;
    uint32_t elapsedMs;
};

using testsupport::randomBytes;

// Bytes that ZMODEM must escape or that look like its frames, in runs.
inline std::string awkwardBytes() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    for (char c : {'\x18', '\x11', '\x13', '\xFF', '\x91', '\x93', '\x10', '\x90', '*', '\r'}) {
        out += std::string(300, c);
    }
    out +=
        "**\x18"
        "B0100000023be50\r\n";  // a whole ZRINIT inside the data
    out += "@\r@\r\x7F\x7F";
    return out;
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The texts waiting in a port's ring, one a line (shown on a failure).
inline std::string messages(int32_t port) {
    std::string all;
    char buffer[96];
    while (zmGetMessage(port, buffer, sizeof buffer) > 0) all += std::string(buffer) + "\n";
    return all;
}

class ZmodemPair : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(zmAcquire(kSender, kReceiver), 0);
        ASSERT_EQ(ConnectPorts(kSender, kReceiver, kLineRate), 0);
        std::string scratch = testsupport::makeTempDir("zmt_pair_");
        ASSERT_FALSE(scratch.empty());
        root_ = scratch;
        source_ = root_ / "source";
        target_ = root_ / "target";
        std::filesystem::create_directories(source_);
        std::filesystem::create_directories(target_);
        ASSERT_GT(zmSetString(kSender, ':', source_.string().c_str()), 1);
        ASSERT_GT(zmSetString(kReceiver, ':', target_.string().c_str()), 1);
    }

    void TearDown() override {
        zmAbort(kSender);
        zmAbort(kReceiver);
        zmRelease();
        ClosePort(kSender);
        ClosePort(kReceiver);
        std::filesystem::remove_all(root_);
        // Settings are library-wide: back to the defaults for the next case.
        zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, 1024);
        zmSetParameter(0, ZM_SET_WINDOW, 0);
        zmSetParameter(0, ZM_SET_RX_BUFFER, 0);
        zmSetParameter(0, ZM_SET_CRC32, 1);
        zmSetParameter(0, ZM_SET_RETRY_LIMIT, 10);
        zmDebug(0);
    }

    void writeSource(const std::string& name, const std::string& content) {
        writeAll(source_ / name, content);
    }
    std::string received(const std::string& name) const { return readAll(target_ / name); }

    // Starts both ends and drives them until both have stopped, or until
    // limitMs of virtual time has passed (the ends still running are then
    // aborted).
    Outcome run(const char* list, int32_t txOptions, int32_t rxOptions,
                uint32_t limitMs = 3600000) {
        EXPECT_EQ(zmStartRx(kReceiver, rxOptions), 1);
        EXPECT_EQ(zmStartTx(kSender, list, txOptions), 1);
        testsupport::TransferEnds ends;
        ends.stepSender = [](int32_t) { return zmDriver(kSender); };
        ends.stepReceiver = [](int32_t) { return zmDriver(kReceiver); };
        ends.abortSender = [] { zmAbort(kSender); };
        ends.abortReceiver = [] { zmAbort(kReceiver); };
        uint32_t elapsed = testsupport::driveBothEnds(clock_, ends, limitMs, kGraceMs);
        return Outcome{zmGetParameter(kSender, ZM_GET_RESULT),
                       zmGetParameter(kReceiver, ZM_GET_RESULT), elapsed};
    }

    testsupport::VirtualClock clock_{5000};
    std::filesystem::path root_, source_, target_;
};

}  // namespace zmtest
