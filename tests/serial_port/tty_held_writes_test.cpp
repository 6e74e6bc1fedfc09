// SPDX-License-Identifier: MIT
// While gathering, the tty backend holds characters written one after another
// and lets them go together at the next read, wait, queue question, RTS or queue-size
// setting, close, or when the held characters fill the buffer; the bytes and
// their order never change.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using testsupport::pattern;
using testsupport::PtyPair;

constexpr int32_t kPort = 5;
// Long enough for a write to have crossed the pty, were there one.
constexpr int kQuietMs = 30;
constexpr int kArrivalMs = 2000;

class HeldWritesTest : public testsupport::PortTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0);
        ASSERT_EQ(SetWriteGathering(kPort, 1), 0);
    }

    // A 1K packet as a sender writes it: header, number and complement one
    // by one, the block, then the two check bytes. Returns the bytes.
    std::vector<uint8_t> writePacket() {
        std::vector<uint8_t> block = pattern(1024, 3);
        std::vector<uint8_t> all{0x02, 0x07, 0xF8};
        for (uint8_t c : all) EXPECT_EQ(PutChar(kPort, c), c);
        EXPECT_EQ(PutBlock(kPort, block.data(), 1024), 1024);
        all.insert(all.end(), block.begin(), block.end());
        for (uint8_t c : {uint8_t{0x5A}, uint8_t{0xA5}}) {
            EXPECT_EQ(PutChar(kPort, c), c);
            all.push_back(c);
        }
        return all;
    }

    PtyPair pty;
};

struct ReleasePoint {
    const char* name;
    std::function<void()> call;
};

class ReleasedByTest : public HeldWritesTest, public ::testing::WithParamInterface<ReleasePoint> {};

TEST_P(ReleasedByTest, APacketIsHeldUntilThenLeavesWholeAndInOrder) {
    std::vector<uint8_t> sent = writePacket();
    EXPECT_EQ(CTS(kPort), 1);  // looking at CTS lets nothing go
    EXPECT_TRUE(pty.readFromPortFor(1, kQuietMs).empty()) << "written before " << GetParam().name;
    GetParam().call();
    EXPECT_EQ(pty.readFromPortFor(sent.size(), kArrivalMs), sent) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    TtyPort, ReleasedByTest,
    ::testing::Values(ReleasePoint{"GetChar", [] { EXPECT_EQ(GetChar(kPort), PLK_NO_DATA); }},
                      ReleasePoint{"GetBlock",
                                   [] {
                                       uint8_t buffer[4];
                                       EXPECT_EQ(GetBlock(kPort, buffer, 4), 0);
                                   }},
                      ReleasePoint{"RxQue", [] { EXPECT_EQ(RxQue(kPort), 0); }},
                      ReleasePoint{"TxQue", [] { EXPECT_GE(TxQue(kPort), 0); }},
                      ReleasePoint{"WaitPorts",
                                   [] {
                                       int32_t port = kPort;
                                       EXPECT_EQ(WaitPorts(&port, 1, PLK_WAIT_RX, 0), 0);
                                   }},
                      ReleasePoint{"SetRTS", [] { EXPECT_EQ(SetRTS(kPort, 1), 0); }},
                      ReleasePoint{"SetQueueSizes",
                                   [] { EXPECT_EQ(SetQueueSizes(kPort, 4096, 16384), 0); }},
                      ReleasePoint{"ClosePort", [] { EXPECT_EQ(ClosePort(kPort), 0); }}),
    [](const ::testing::TestParamInfo<ReleasePoint>& info) {
        return std::string(info.param.name);
    });

TEST_F(HeldWritesTest, TxFlushDropsHeldCharactersBeforeTheyLeave) {
    writePacket();
    EXPECT_EQ(RxFlush(kPort), 0);  // the receive side lets nothing go either
    EXPECT_EQ(TxFlush(kPort), 0);
    EXPECT_EQ(PutChar(kPort, 0x18), 0x18);
    TxQue(kPort);  // lets the CAN go
    EXPECT_EQ(pty.readFromPortFor(1, kArrivalMs), std::vector<uint8_t>{0x18});
    EXPECT_TRUE(pty.readFromPortFor(1, kQuietMs).empty());
}

struct FillCase {
    int32_t txQueueSize;
    std::size_t holdSize;  // what leaves without any other call
};

class FullBufferTest : public HeldWritesTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FullBufferTest, LeavesAsSoonAsTheHeldCharactersFillIt) {
    ASSERT_EQ(SetQueueSizes(kPort, 4096, GetParam().txQueueSize), 0);
    std::size_t hold = GetParam().holdSize;
    std::vector<uint8_t> sent = pattern(hold + 10, 9);
    for (std::size_t i = 0; i + 1 < hold; ++i) ASSERT_EQ(PutChar(kPort, sent[i]), sent[i]);
    EXPECT_TRUE(pty.readFromPortFor(1, kQuietMs).empty());
    ASSERT_EQ(PutBlock(kPort, sent.data() + hold - 1, 11), 11);  // reaches the size
    EXPECT_EQ(pty.readFromPortFor(sent.size(), kArrivalMs), sent);
}

INSTANTIATE_TEST_SUITE_P(TtyPort, FullBufferTest,
                         ::testing::Values(FillCase{16384, 4096}, FillCase{64, 64}));

TEST_F(HeldWritesTest, AWriteOnAHungUpLineFailsOnceTheHeldCharactersCannotGo) {
    pty.closeMaster();
    EXPECT_EQ(PutChar(kPort, 'x'), 'x');  // held: nothing has tried the line yet
    EXPECT_EQ(TxQue(kPort), 0);           // it tried, and the held character is gone
    EXPECT_EQ(PutChar(kPort, 'x'), PLK_IO_ERROR);
    EXPECT_EQ(PutBlock(kPort, "xyz", 3), PLK_IO_ERROR);
    EXPECT_EQ(TxQue(kPort), 0);
    EXPECT_EQ(ClosePort(kPort), 0);
}

// A line on pipes whose reader is gone: the held packet cannot go out, and
// the next read says so once instead of answering "nothing yet" while the
// peer never gets it.
struct LossCase {
    const char* name;
    std::function<void()> releaseFirst;  // what lets the held characters try the line
    std::function<int32_t()> read;       // the read that must report the loss
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class LostHeldWritesTest : public testsupport::PortTest,
                           public ::testing::WithParamInterface<LossCase> {
  protected:
    void SetUp() override {
        previousPipeAction_ = signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(pipe(input_), 0);
        ASSERT_EQ(pipe(output_), 0);
        close(output_[0]);  // the reader is gone
        output_[0] = -1;
        ASSERT_EQ(OpenPortOnHandles(kPort, input_[0], output_[1], 0), 0);
        ASSERT_EQ(SetWriteGathering(kPort, 1), 0);
    }
    void TearDown() override {
        testsupport::PortTest::TearDown();
        for (int fd : {input_[0], input_[1], output_[1]}) close(fd);
        signal(SIGPIPE, previousPipeAction_);
    }
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    void (*previousPipeAction_)(int) = SIG_DFL;
};

TEST_P(LostHeldWritesTest, TheNextReadReportsTheLossOnce) {
    std::vector<uint8_t> block = pattern(1024, 1);
    ASSERT_EQ(PutBlock(kPort, block.data(), 1024), 1024);  // held: accepted
    GetParam().releaseFirst();
    EXPECT_EQ(GetParam().read(), PLK_IO_ERROR);
    EXPECT_EQ(GetChar(kPort), PLK_NO_DATA) << "reported once; the input still works";
    ASSERT_EQ(write(input_[1], "A", 1), 1);
    EXPECT_EQ(GetChar(kPort), 'A');
}

int32_t readBlock() {
    uint8_t buffer[8];
    return GetBlock(kPort, buffer, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, LostHeldWritesTest,
    ::testing::Values(LossCase{"GetChar", [] {}, [] { return GetChar(kPort); }},
                      LossCase{"GetBlock", [] {}, readBlock},
                      LossCase{"WaitPortsThenGetChar",
                               [] {
                                   int32_t port = kPort;
                                   WaitPorts(&port, 1, PLK_WAIT_RX, 0);
                               },
                               [] { return GetChar(kPort); }},
                      LossCase{"TxQueThenGetBlock", [] { TxQue(kPort); }, readBlock}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
