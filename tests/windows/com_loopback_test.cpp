// SPDX-License-Identifier: MIT
// The COM-port backend over a real device: two of wine's COM ports joined by
// a pseudo-terminal pair (com-pair.sh makes it and names the ports in
// SERIALXFER_COM_A and SERIALXFER_COM_B). Waits are bounded in real time; the
// pair carries characters as fast as wine passes them on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "serial_port/plk64.h"

namespace {

constexpr int32_t kPortA = 0;
constexpr int32_t kPortB = 1;
constexpr int32_t kBaud = 115200;
constexpr DWORD kWaitMs = 10000;

// Calls step until it answers true or the time is up.
bool waitFor(const std::function<bool()>& step, DWORD limitMs = kWaitMs) {
    ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!step()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(1);
    }
    return true;
}

std::vector<uint8_t> pattern(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// Sends from one end what is left of out, and takes at the other what has
// come, by single characters and by blocks in turn.
struct Stream {
    Stream(int32_t from, int32_t to, std::vector<uint8_t> out)
        : from(from), to(to), out(std::move(out)) {}

    int32_t from;
    int32_t to;
    std::vector<uint8_t> out;
    std::vector<uint8_t> in;
    std::size_t sent = 0;
    bool byBlocks = false;
    int32_t failure = 0;

    void step() {
        if (sent < out.size()) {
            int32_t chunk = static_cast<int32_t>(std::min<std::size_t>(1024, out.size() - sent));
            int32_t r = PutBlock(from, out.data() + sent, chunk);
            if (r == chunk) {
                sent += static_cast<std::size_t>(chunk);
            } else if (r != PLK_BUFFERS) {
                failure = r;
            }
        }
        int32_t waiting = RxQue(to);
        if (waiting < 0) {
            failure = waiting;
        } else if (byBlocks && waiting > 0) {
            std::vector<uint8_t> block(static_cast<std::size_t>(waiting));
            int32_t got = GetBlock(to, block.data(), waiting);
            if (got != waiting) failure = got < 0 ? got : -1000;
            if (got > 0) in.insert(in.end(), block.begin(), block.begin() + got);
        } else {
            for (int32_t c = GetChar(to); c >= 0; c = GetChar(to))
                in.push_back(static_cast<uint8_t>(c));
        }
        byBlocks = !byBlocks;
    }
    bool done() const { return failure != 0 || in.size() >= out.size(); }
};

class ComPair : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* a = std::getenv("SERIALXFER_COM_A");
        const char* b = std::getenv("SERIALXFER_COM_B");
        if (a == nullptr || b == nullptr) GTEST_SKIP() << "run through com-pair.sh";
        comA_ = a;
        comB_ = b;
        ASSERT_EQ(OpenPort(kPortA, comA_.c_str(), kBaud), 0) << comA_;
        ASSERT_EQ(OpenPort(kPortB, comB_.c_str(), kBaud), 0) << comB_;
    }
    void TearDown() override {
        ClosePort(kPortA);
        ClosePort(kPortB);
    }
    std::string comA_;
    std::string comB_;
};

TEST_F(ComPair, CharactersCrossBothWaysUnchanged) {
    Stream ab{kPortA, kPortB, pattern(100000, 1)};
    Stream ba{kPortB, kPortA, pattern(70000, 2)};
    ASSERT_TRUE(waitFor([&] {
        ab.step();
        ba.step();
        return ab.done() && ba.done();
    }));
    EXPECT_EQ(ab.failure, 0);
    EXPECT_EQ(ba.failure, 0);
    EXPECT_TRUE(ab.in == ab.out);
    EXPECT_TRUE(ba.in == ba.out);
    EXPECT_TRUE(waitFor([] { return TxQue(kPortA) == 0 && TxQue(kPortB) == 0; }));
    EXPECT_EQ(GetChar(kPortA), PLK_NO_DATA);
    EXPECT_EQ(GetChar(kPortB), PLK_NO_DATA);
}

TEST_F(ComPair, QueuesCountAndFlushesEmpty) {
    ASSERT_EQ(PutBlock(kPortA, "hello", 5), 5);
    ASSERT_EQ(PutChar(kPortA, 0x1FF), 0xFF);  // only the low 8 bits go
    ASSERT_TRUE(waitFor([] { return RxQue(kPortB) >= 6; }));
    EXPECT_EQ(GetChar(kPortB), 'h');
    EXPECT_EQ(RxQue(kPortB), 5);  // four buffered by PLK64 and the 0xFF, wherever each waits
    char rest[5] = {};
    EXPECT_EQ(GetBlock(kPortB, rest, 4), 4);
    EXPECT_EQ(std::string(rest, 4), "ello");
    EXPECT_EQ(GetChar(kPortB), 0xFF);

    ASSERT_EQ(PutBlock(kPortA, "discard me", 10), 10);
    ASSERT_TRUE(waitFor([] { return RxQue(kPortB) >= 10; }));
    EXPECT_EQ(GetChar(kPortB), 'd');  // the rest now waits in PLK64's own buffer
    EXPECT_EQ(RxFlush(kPortB), 0);
    EXPECT_EQ(RxQue(kPortB), 0);
    EXPECT_EQ(GetChar(kPortB), PLK_NO_DATA);
    EXPECT_EQ(TxFlush(kPortA), 0);
    EXPECT_EQ(TxQue(kPortA), 0);
}

TEST_F(ComPair, WaitPortsWakesForCharactersNotCountedYet) {
    int32_t port = kPortB;
    auto waitMs = [&port](int32_t limitMs, int32_t& result) {
        auto start = std::chrono::steady_clock::now();
        result = WaitPorts(&port, 1, PLK_WAIT_RX, limitMs);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    int32_t result = -1;
    EXPECT_GE(waitMs(50, result), 45);
    EXPECT_EQ(result, 0) << "nothing came: the time ran out";
    ASSERT_EQ(PutBlock(kPortA, "abc", 3), 3);
    EXPECT_LT(waitMs(5000, result), 4000);
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(waitFor([] { return RxQue(kPortB) >= 3; }));
    EXPECT_GE(waitMs(50, result), 45);
    EXPECT_EQ(result, 0) << "characters RxQue has counted do not wake it again";
    ASSERT_EQ(PutChar(kPortA, 'd'), 'd');
    EXPECT_LT(waitMs(5000, result), 4000);
    EXPECT_EQ(result, 1);
    // Taken, so that nothing is left on the line for the next case.
    ASSERT_TRUE(waitFor([] { return RxQue(kPortB) >= 4; }));
    char got[4] = {};
    EXPECT_EQ(GetBlock(kPortB, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
}

TEST_F(ComPair, ABlockLargerThanTheReceiveBufferArrivesWhole) {
    ASSERT_EQ(SetQueueSizes(kPortB, 16, 16), 0);
    std::vector<uint8_t> sent = pattern(3000, 3);
    ASSERT_EQ(PutBlock(kPortA, sent.data(), 3000), 3000);
    ASSERT_TRUE(waitFor([] { return RxQue(kPortB) >= 3000; }));
    std::vector<uint8_t> got(3000);
    EXPECT_EQ(GetBlock(kPortB, got.data(), 3000), 3000);
    EXPECT_TRUE(got == sent);
}

TEST_F(ComPair, ModemLinesOfAPseudoTerminal) {
    // No modem lines to read: CTS counts as on, and RTS changes are accepted.
    EXPECT_EQ(CTS(kPortA), 1);
    EXPECT_EQ(SetRTS(kPortA, 0), 0);
    EXPECT_EQ(SetRTS(kPortA, 1), 0);
    EXPECT_EQ(SetLineFaults(kPortA, 10, 10, 1), PLK_RANGE);  // virtual cable only
    EXPECT_EQ(OverrunCount(kPortA), 0);
}

TEST_F(ComPair, ClosingSendsWhatWasAccepted) {
    std::vector<uint8_t> sent = pattern(6000, 4);
    ASSERT_EQ(PutBlock(kPortA, sent.data(), 3000), 3000);
    ASSERT_EQ(PutBlock(kPortA, sent.data() + 3000, 3000), 3000);
    ASSERT_EQ(ClosePort(kPortA), 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(waitFor([&] {
        for (int32_t c = GetChar(kPortB); c >= 0; c = GetChar(kPortB))
            got.push_back(static_cast<uint8_t>(c));
        return got.size() >= sent.size();
    }));
    EXPECT_TRUE(got == sent);
}

TEST_F(ComPair, APortIsOpenedOnceAndCanBeOpenedAgainAfterClosing) {
    EXPECT_EQ(OpenPort(kPortA, comA_.c_str(), kBaud), PLK_ALREADY_OPEN);
    ASSERT_EQ(ClosePort(kPortA), 0);
    ASSERT_EQ(OpenPort(kPortA, comA_.c_str(), 9600), 0);
    ASSERT_EQ(PutChar(kPortA, 'x'), 'x');
    EXPECT_TRUE(waitFor([] { return GetChar(kPortB) == 'x'; }));
}

}  // namespace
