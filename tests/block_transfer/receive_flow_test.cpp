// SPDX-License-Identifier: MIT
// When the receiver's replies wait for CTS, and the streaming 'G' mode in
// which the sender does not wait for them.
#include <ostream>
#include <string>

#include "tests/block_transfer/receive_fixture.h"

namespace rxtest {
namespace {

// CTS was on at the start, so ACK and NAK wait for it; the wait runs across
// driver calls and each call returns at once.
class CtsReceive : public ReceiveTest {
  protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        line().setCts(true);
    }
};

TEST_F(CtsReceive, StoredPacketIsWrittenAndAcknowledgedOnlyOnceCtsIsOn) {
    start('C', false);
    std::string one = pattern(128, 1);
    line().setCts(false);
    line().feed(packet(1, one, Check::Crc));
    runFor(3000);
    EXPECT_EQ(state(), 306);
    EXPECT_EQ(line().takeWritten(), "");
    EXPECT_EQ(fileText("out.bin"), "") << "nothing is stored before the reply can go";
    line().setCts(true);
    EXPECT_EQ(deliver(""), std::string(1, kAck));
    EXPECT_EQ(deliver(packet(2, pattern(128, 2), Check::Crc)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one + pattern(128, 2));
}

// A CTS that stays off ends the transfer at the packet's deadline, which the
// gate reports with the CTS state.
TEST_F(CtsReceive, CtsThatStaysOffEndsTheTransferAtThePacketDeadline) {
    start('C', false);
    line().setCts(false);
    line().feed(packet(1, pattern(128), Check::Crc));
    runFor(4990);
    EXPECT_EQ(state(), 306);
    EXPECT_EQ(runFor(20), -313);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 306);
    EXPECT_EQ(line().takeWritten(), "");
    EXPECT_TRUE(hasMessage("COM1: RxQue=0, TxQue=0 CTS=0"));
}

TEST_F(CtsReceive, BadCheckNakWaitsForCts) {
    start('C', false);
    line().setCts(false);
    line().feed(damaged(packet(1, pattern(128), Check::Crc)));
    runFor(1000);
    EXPECT_EQ(state(), 313);
    EXPECT_EQ(line().takeWritten(), "");
    line().setCts(true);
    EXPECT_EQ(deliver(""), std::string(1, kNak));
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_NAK_COUNT), 1);
}

TEST_F(CtsReceive, RepeatedPacketAckWaitsForCts) {
    start('C', false);
    std::string one = pattern(128, 1);
    deliver(packet(1, one, Check::Crc));
    line().setCts(false);
    line().feed(packet(1, one, Check::Crc));
    runFor(1000);
    EXPECT_EQ(state(), 313);
    EXPECT_EQ(line().takeWritten(), "");
    line().setCts(true);
    EXPECT_EQ(deliver(""), std::string(1, kAck));
    EXPECT_EQ(endWithEot(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one) << "the repeated packet was stored once";
}

// The NAK of a short packet, the ACK of EOT and the ACK of the empty packet 0
// go out whatever CTS says.
TEST_F(CtsReceive, ShortPacketNakDoesNotWait) {
    start('C', false);
    line().setCts(false);
    line().feed(packet(1, pattern(128), Check::Crc).substr(0, 40));
    runFor(4500);
    EXPECT_EQ(line().takeWritten(), std::string(1, kNak));
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_SHORT_PACKETS), 1);
}

TEST_F(CtsReceive, EotAndEndOfBatchAreAcknowledgedWithCtsOff) {
    start('C', true, nullptr);
    deliver(headerPacket(std::string("e.bin") + '\0' + "0"));
    line().setCts(false);
    EXPECT_EQ(endWithEot(), std::string(1, kAck) + "C");
    EXPECT_EQ(deliver(headerPacket("")), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
}

TEST_F(CtsReceive, PacketZeroAckWaitsForCtsAndCreatesNothingBefore) {
    start('C', true, nullptr);
    line().setCts(false);
    line().feed(headerPacket(std::string("w.bin") + '\0' + "5"));
    runFor(1000);
    EXPECT_EQ(state(), 306);
    EXPECT_FALSE(fileExists("w.bin"));
    line().setCts(true);
    EXPECT_EQ(deliver(""), std::string(1, kAck) + "C");
    EXPECT_TRUE(fileExists("w.bin"));
}

// CTS off at the start: the replies never wait for it.
TEST_F(ReceiveTest, CtsOffAtTheStartIsNotWaitedFor) {
    line().setCts(false);
    start('C', false);
    EXPECT_EQ(deliver(packet(1, pattern(128), Check::Crc)), std::string(1, kAck));
}

using StreamingReceive = ReceiveTest;

TEST_F(StreamingReceive, DataPacketsAreNotAcknowledgedButEotIs) {
    EXPECT_EQ(start('G', false), "G");
    std::string one = pattern(128, 1), two = pattern(1024, 2);
    EXPECT_EQ(deliver(packet(1, one, Check::Crc) + packet(2, two, Check::Crc, 1024)), "");
    EXPECT_EQ(endWithEot(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one + two);
}

// A streaming sender does not resend what was refused, so whatever follows
// a refused packet ends the transfer with a code, never with a file that
// lacks the packet's data.
struct StreamingCase {
    const char* name;
    std::string afterRefusal;
    int32_t code;
};

// Cases print as their names in test listings.
void PrintTo(const StreamingCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingRefusal : public ReceiveTest, public ::testing::WithParamInterface<StreamingCase> {};

TEST_P(StreamingRefusal, EndsWithACode) {
    start('G', false);
    std::string one = pattern(128, 1);
    deliver(packet(1, one, Check::Crc));
    EXPECT_EQ(deliver(damaged(packet(2, pattern(128, 2), Check::Crc))), std::string(1, kNak));
    line().feed(GetParam().afterRefusal);
    runFor(200);
    EXPECT_EQ(result(), GetParam().code);
    EXPECT_EQ(fileText("out.bin"), one);
}

INSTANTIATE_TEST_SUITE_P(
    Receive, StreamingRefusal,
    ::testing::Values(StreamingCase{"NextPacket", packet(3, pattern(128, 3), Check::Crc), -312},
                      StreamingCase{"Eot", std::string(1, kEot), -310}),
    [](const auto& info) { return std::string(info.param.name); });

// A sender that does resend the refused packet is served as usual.
TEST_F(StreamingReceive, RefusedPacketSentAgainIsTaken) {
    start('G', false);
    std::string one = pattern(128, 1);
    EXPECT_EQ(deliver(damaged(packet(1, one, Check::Crc))), std::string(1, kNak));
    EXPECT_EQ(deliver(packet(1, one, Check::Crc)), "");
    EXPECT_EQ(endWithEot(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one);
}

}  // namespace
}  // namespace rxtest
