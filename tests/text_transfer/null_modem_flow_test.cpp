// SPDX-License-Identifier: MIT
// Flow control for real: TLN64 at one end of the virtual null-modem cable, a
// peer written here at the other, both on the virtual clock. The peer sends
// like a UART with a 16-character FIFO that obeys XOFF and XON, or receives
// and holds TLN64 with XOFF.
#include <algorithm>
#include <iostream>

#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

constexpr int32_t kPeerPort = 20;
constexpr int32_t kTlnPort = 21;
constexpr int32_t kPeerFifo = 16;

std::string sampleText(std::size_t size) {
    std::string text;
    uint32_t x = 12345;
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(' ' + (x >> 16) % 95);
        text.push_back((x >> 8) % 61 == 0 ? '\n' : c);  // printable lines, no control characters
    }
    return text;
}

class TlnNullModemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetContext();
        dir_ = testsupport::makeTempDir("tln_cable_");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        resetContext();
        ClosePort(kPeerPort);
        ClosePort(kTlnPort);
        std::filesystem::remove_all(dir_);
    }

    testsupport::VirtualClock clock_{0xFFFF0000u};  // the run crosses the tick wrap
    std::string dir_;
};

struct CaptureRun {
    int32_t overruns = 0;
    int xoffs = 0;
    int xons = 0;
    std::string file;
    uint32_t ms = 0;
};

// The peer sends `text` then the end character 4 to a TLN64 capture whose
// driver is called every readerPeriodMs. The receive queue holds rxQueueSize.
CaptureRun runCapture(testsupport::VirtualClock& clock, const std::string& dir,
                      const std::string& text, int32_t charsPerSecond, int32_t rxQueueSize,
                      int32_t flowControl, uint32_t readerPeriodMs) {
    CaptureRun run;
    EXPECT_EQ(ConnectPorts(kPeerPort, kTlnPort, charsPerSecond), 0);
    EXPECT_EQ(SetQueueSizes(kTlnPort, rxQueueSize, 16384), 0);
    tlInit(kTlnPort, rxQueueSize, flowControl);
    std::string file = dir + "/capture.txt";
    tlStartRx(file.c_str(), 4, 10, 5, 0);
    while (tlGetParameter(TL_PARAM_STATE) != 302) tlDriver();

    const std::string toSend = text + "\x04";
    std::size_t sent = 0;
    bool held = false;
    for (run.ms = 0; run.ms < 10'000'000; ++run.ms) {
        // The peer: obey what came back, keep its FIFO topped up.
        for (int32_t c; (c = GetChar(kPeerPort)) >= 0;) {
            if (c == kXoffChar) held = true, ++run.xoffs;
            if (c == kXonChar) held = false, ++run.xons;
        }
        while (!held && sent < toSend.size() && TxQue(kPeerPort) < kPeerFifo) {
            PutChar(kPeerPort, static_cast<uint8_t>(toSend[sent++]));
        }
        if (run.ms % readerPeriodMs == 0 && tlDriver() == 1) break;
        clock.advance(1);
    }
    run.overruns = OverrunCount(kTlnPort);
    run.file = testsupport::readFile(file);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    std::cout << "cps " << charsPerSecond << " queue " << rxQueueSize << " flow " << flowControl
              << " reader every " << readerPeriodMs << " ms: overruns " << run.overruns << ", XOFF "
              << run.xoffs << ", XON " << run.xons << ", " << run.file.size()
              << " characters captured in " << run.ms << " ms\n";
    return run;
}

// Every character the peer sent is in the file or counted as lost; the end
// character may be among the lost ones (the capture then ends for quiet).
void expectAccounted(const CaptureRun& run, const std::string& text) {
    std::size_t accounted = run.file.size() + static_cast<std::size_t>(run.overruns);
    EXPECT_GE(accounted, text.size());
    EXPECT_LE(accounted, text.size() + 1);
}

// At 9600 baud into a 256-character queue, with a driver called every 10 ms:
// nothing is lost and the file is exact.
TEST_F(TlnNullModemTest, CaptureWithFlowControlLosesNothingAt9600) {
    std::string text = sampleText(64 * 1024);
    CaptureRun run = runCapture(clock_, dir_, text, 960, 256, 1, 10);
    EXPECT_EQ(run.overruns, 0);
    EXPECT_TRUE(run.file == text) << "captured " << run.file.size() << " of " << text.size();
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), static_cast<int32_t>(text.size()));
    // 64 KiB at 960 characters a second: a little over 68 s of line time.
    EXPECT_GE(run.ms, 68'000u);
    EXPECT_LT(run.ms, 75'000u);
}

// The same capture without flow control and with a driver called only every
// 200 ms: a capture step comes every other call, 400 ms apart, and 384
// characters arrive meanwhile at a queue of 256.
TEST_F(TlnNullModemTest, CaptureWithoutFlowControlAndASlowReaderOverruns) {
    std::string text = sampleText(64 * 1024);
    CaptureRun run = runCapture(clock_, dir_, text, 960, 256, 0, 200);
    EXPECT_GT(run.overruns, 0);
    expectAccounted(run, text);
    EXPECT_EQ(run.xoffs, 0);
}

// Flow control cannot save that slow reader: each capture step empties a
// queue of 256 (it takes up to 1024) and sends XON as soon as the queue is
// empty, so an XOFF never holds the sender past the step that sent it.
TEST_F(TlnNullModemTest, FlowControlCannotHoldForAReaderSlowerThanTheQueue) {
    std::string text = sampleText(64 * 1024);
    CaptureRun run = runCapture(clock_, dir_, text, 960, 256, 1, 200);
    EXPECT_GT(run.overruns, 0);
    EXPECT_EQ(run.xons, run.xoffs);
    expectAccounted(run, text);
}

// Where flow control holds the sender: a reader that falls slowly behind
// because it takes at most 1024 characters every other call. At 115200 baud
// and a driver called every 46 ms, about 1060 characters arrive per capture
// step, so the queue of 2048 gains some 36 a step until a step finds it at
// the XOFF threshold of 1984; the sender is held until a step drains it.
TEST_F(TlnNullModemTest, FlowControlHoldsASenderForAReaderFallingBehind) {
    std::string text = sampleText(64 * 1024);
    CaptureRun held = runCapture(clock_, dir_, text, 11520, 2048, 1, 46);
    EXPECT_EQ(held.overruns, 0);
    EXPECT_TRUE(held.file == text) << "captured " << held.file.size() << " of " << text.size();
    EXPECT_GT(held.xoffs, 0);
    EXPECT_EQ(held.xons, held.xoffs);
    ClosePort(kPeerPort);
    ClosePort(kTlnPort);

    CaptureRun unheld = runCapture(clock_, dir_, text, 11520, 2048, 0, 46);
    EXPECT_GT(unheld.overruns, 0);
    expectAccounted(unheld, text);
}

// Sending: the receiving peer holds TLN64 with XOFF for five seconds and lets
// it go on with XON; the text arrives whole, followed by the end character.
TEST_F(TlnNullModemTest, SendHeldByXoffResumesOnXon) {
    std::string text = sampleText(8 * 1024);
    std::string file = dir_ + "/send.txt";
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(ConnectPorts(kPeerPort, kTlnPort, 960), 0);
    tlInit(kTlnPort, 4096, 1);
    EXPECT_EQ(tlStartTx(file.c_str(), 1, 26, 0), 32);  // about the line rate

    std::string received;
    auto take = [&received] {
        for (int32_t c; (c = GetChar(kPeerPort)) >= 0;) received.push_back(static_cast<char>(c));
    };
    auto runFor = [&](uint32_t ms) {
        for (uint32_t i = 0; i < ms && tlGetParameter(TL_PARAM_STATE) != 100; ++i) {
            tlDriver();
            take();
            clock_.advance(1);
        }
    };

    runFor(2000);
    ASSERT_GT(received.size(), 1000u);
    PutChar(kPeerPort, kXoffChar);
    runFor(200);  // what was already queued or on the line still arrives
    std::size_t atHold = received.size();
    runFor(5000);
    EXPECT_EQ(received.size(), atHold) << "characters arrived while held";
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 203);

    PutChar(kPeerPort, kXonChar);
    runFor(60000);
    for (int i = 0; i < 100; ++i, clock_.advance(1)) take();  // the tail still on the line
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_TRUE(received == text + "\x1a") << "received " << received.size();
    EXPECT_EQ(OverrunCount(kPeerPort), 0);
}

}  // namespace
}  // namespace tlntest
