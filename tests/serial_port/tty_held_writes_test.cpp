// The tty backend holds characters written one after another and lets them
// go together at the next read, wait, queue question, RTS or queue-size
// setting, close, or when the held characters fill the buffer; the bytes and
// their order never change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/serial_port/port_fixture.h"
#include "tests/serial_port/pty_pair.h"

namespace {

using testsupport::pattern;
using testsupport::PtyPair;

constexpr int32_t kPort = 5;
// Long enough for a write to have crossed the pty, were there one.
constexpr int kQuietMs = 30;
constexpr int kArrivalMs = 2000;

class HeldWritesTest : public testsupport::PortTest {
  protected:
    void SetUp() override { ASSERT_EQ(OpenPort(kPort, pty.slaveName().c_str(), 115200), 0); }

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

}  // namespace
