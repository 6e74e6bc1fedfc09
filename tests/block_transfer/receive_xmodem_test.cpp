// SPDX-License-Identifier: MIT
// Receiving without batch mode: the startup exchange, whole transfers with
// the checksum, the CRC and 1024-byte blocks, refused packets, repeats and
// packets out of sequence, and the failures of the header states.
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "tests/block_transfer/receive_fixture.h"

namespace rxtest {
namespace {

using XmodemReceive = ReceiveTest;

TEST_F(XmodemReceive, StartupCharacterIsRepeatedEveryRetryWaitWithoutEnd) {
    EXPECT_EQ(start('C', false), "C");
    runFor(2000);
    EXPECT_EQ(line().takeWritten(), "");
    runFor(1);
    EXPECT_EQ(line().takeWritten(), "C");
    // No deadline while nobody answers: ten minutes later it still asks.
    for (int minute = 0; minute < 10; ++minute) {
        clock_.advance(60000);
        pump();
    }
    EXPECT_EQ(state(), 302);
    EXPECT_EQ(line().takeWritten(), std::string(10, 'C'));
}

TEST_F(XmodemReceive, AnyOtherCharacterDuringStartupAsksAgainAtOnce) {
    start(kNak, false);
    EXPECT_EQ(deliver("x"), std::string(1, kNak));
    EXPECT_EQ(deliver("\x06"), std::string(1, kNak));
    EXPECT_EQ(state(), 302);
}

TEST_F(XmodemReceive, CancelDuringStartupEndsTheTransfer) {
    start('C', false);
    deliver(std::string(1, kCan));
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(result(), -309);
}

struct Variant {
    const char* name;
    char ncg;
    Check check;
    int blockSize;
};

// Cases print as their names in test listings.
void PrintTo(const Variant& c, std::ostream* os) {
    *os << c.name;
}

class XmodemVariants : public ReceiveTest, public ::testing::WithParamInterface<Variant> {};

// Every block is written whole, pad bytes included, and acknowledged; EOT
// is acknowledged once the line stays quiet and ends with success.
TEST_P(XmodemVariants, WholeTransferKeepsEveryBlockAndItsPadding) {
    const Variant& v = GetParam();
    EXPECT_EQ(start(v.ncg, false), std::string(1, v.ncg));
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_FILES_BEGUN), 1) << "the file was created";
    std::string data = pattern(static_cast<std::size_t>(v.blockSize) * 2 + 5);
    std::string expected;
    for (int n = 1; n <= 3; ++n) {
        std::string chunk = data.substr(static_cast<std::size_t>((n - 1) * v.blockSize),
                                        static_cast<std::size_t>(v.blockSize));
        EXPECT_EQ(deliver(packet(n, chunk, v.check, v.blockSize)), std::string(1, kAck));
        chunk.resize(static_cast<std::size_t>(v.blockSize), '\x1A');
        expected += chunk;
    }
    line().feed(std::string(1, kEot));
    pump();
    EXPECT_EQ(line().takeWritten(), "") << "EOT is acknowledged only after a quiet line";
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_FILES_DONE), 0);
    EXPECT_EQ(runFor(100), 0);
    EXPECT_EQ(line().takeWritten(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_FILES_DONE), 1);
    EXPECT_EQ(fileText("out.bin"), expected);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_PACKETS_ACKED), 3);           // packets accepted
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_RX_BYTES), 3 * v.blockSize);  // data bytes read
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_PACKET_NUMBER), 4);           // next expected packet
}

INSTANTIATE_TEST_SUITE_P(Receive, XmodemVariants,
                         ::testing::Values(Variant{"Checksum", kNak, Check::Sum, 128},
                                           Variant{"Crc", 'C', Check::Crc, 128},
                                           Variant{"Crc1K", 'C', Check::Crc, 1024},
                                           Variant{"Checksum1K", kNak, Check::Sum, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmodemReceive, BadCheckIsRefusedAndTheRepeatIsWrittenOnce) {
    start('C', false);
    std::string one = pattern(128, 1);
    EXPECT_EQ(deliver(damaged(packet(1, one, Check::Crc))), std::string(1, kNak));
    EXPECT_TRUE(fileText("out.bin").empty());
    EXPECT_EQ(deliver(packet(1, one, Check::Crc)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_NAK_COUNT), 1);      // NAKs sent
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_SHORT_PACKETS), 0);  // none of them for a short packet
}

TEST_F(XmodemReceive, BadCheckReportAtEveryLevel) {
    start(kNak, false);
    takeMessages();
    std::string bad = damaged(packet(1, pattern(128), Check::Sum));
    deliver(bad);
    auto messages = takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "COM1: NAK 1: Bad CS %x",
                  static_cast<unsigned char>(bad.back()));
    EXPECT_EQ(messages[0], expected);
}

// The sender missed our ACK and sent the packet again: it is acknowledged
// once more and not written a second time.
TEST_F(XmodemReceive, RepeatedPacketIsAcknowledgedAndNotWrittenAgain) {
    start('C', false);
    std::string one = pattern(128, 1), two = pattern(128, 2);
    EXPECT_EQ(deliver(packet(1, one, Check::Crc)), std::string(1, kAck));
    EXPECT_EQ(deliver(packet(1, one, Check::Crc)), std::string(1, kAck));
    EXPECT_EQ(deliver(packet(2, two, Check::Crc)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), one + two);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_PACKETS_ACKED), 2);
}

TEST_F(XmodemReceive, PacketNumbersWrapAfter255) {
    start('C', false);
    std::string expected;
    for (int n = 1; n <= 257; ++n) {
        std::string data = pattern(128, n);
        ASSERT_EQ(deliver(packet(n, data, Check::Crc)), std::string(1, kAck)) << n;
        expected += data;
    }
    // A repeat of packet 257 (number byte 1) is recognised after the wrap.
    EXPECT_EQ(deliver(packet(257, pattern(128, 257), Check::Crc)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), expected);
}

// Failures of a packet's framing, each a transcript after packet 1 was
// accepted, with the code and the state in which it ended.
struct FramingCase {
    const char* name;
    std::string bytes;
    int32_t code;
    int32_t failedState;
};

// Cases print as their names in test listings.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

class XmodemFramingFailures : public ReceiveTest,
                              public ::testing::WithParamInterface<FramingCase> {};

TEST_P(XmodemFramingFailures, EndWithCodeAndWriteNothingMore) {
    const FramingCase& c = GetParam();
    start('C', false);
    std::string one = pattern(128, 1);
    ASSERT_EQ(deliver(packet(1, one, Check::Crc)), std::string(1, kAck));
    line().feed(c.bytes);
    runFor(200);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(result(), c.code);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), c.failedState);
    EXPECT_EQ(fileText("out.bin"), one) << "nothing of a refused packet is written";
    EXPECT_EQ(line().takeWritten().find(kAck), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Receive, XmodemFramingFailures,
    ::testing::Values(
        // Packet 3 where 2 is due: it must not be written in 2's place.
        FramingCase{"OutOfSequence", packet(3, pattern(128, 3), Check::Crc), -312, 313},
        // Packet 0 has no place without batch mode.
        FramingCase{"PacketZeroWithoutBatch", packet(0, pattern(128), Check::Crc), -312, 313},
        FramingCase{"ComplementMismatch", std::string("\x01\x02\xFC"), -312, 310},
        FramingCase{"GarbageHeader", std::string("Z"), -310, 307},
        FramingCase{"Cancel", std::string(1, kCan), -309, 307},
        // A sender that gives up right after its EOT cancels: no framing fault.
        FramingCase{"CancelAfterEot", std::string(1, kEot) + std::string(1, kCan), -309, 307},
        // A 0x04 that is the number byte of a packet whose SOH was lost is
        // followed by the rest of the packet, so it is no EOT.
        FramingCase{"EotFollowedByData", packet(4, pattern(128), Check::Crc).substr(1), -310, 307},
        // A refused packet that never came again: its data is missing.
        FramingCase{"EotAfterRefusedPacket",
                    damaged(packet(2, pattern(128, 2), Check::Crc)) + std::string(1, kEot), -310,
                    307}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmodemReceive, RepeatedEotDuringTheQuietWaitIsStillAcknowledgedOnce) {
    start('C', false);
    deliver(packet(1, pattern(128), Check::Crc));
    line().feed(std::string(1, kEot));
    runFor(50);
    line().feed(std::string(1, kEot));
    EXPECT_EQ(runFor(200), 0);
    EXPECT_EQ(line().takeWritten(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
}

// A sender with nothing to send may answer the startup character with EOT.
TEST_F(XmodemReceive, EotInsteadOfAFirstPacketGivesAnEmptyFile) {
    start(kNak, false);
    EXPECT_EQ(endWithEot(), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(fileExists("out.bin"));
    EXPECT_EQ(fileText("out.bin"), "");
}

TEST_F(XmodemReceive, NextHeaderMustComeWithinTheRetryWait) {
    start('C', false);
    deliver(packet(1, pattern(128), Check::Crc));
    runFor(2000);
    EXPECT_EQ(state(), 307);
    clock_.advance(1);
    EXPECT_EQ(bkDriver(kPort), -313);
    EXPECT_EQ(result(), -313);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 307);
}

// A block that stops arriving is refused with NAK once less than half a time
// unit of its character wait is left; the repeat must then begin in time.
TEST_F(XmodemReceive, ShortPacketIsRefusedHalfAUnitBeforeItsDeadline) {
    start('C', false);
    std::string whole = packet(1, pattern(128), Check::Crc);
    line().feed(whole.substr(0, 60));
    runFor(4499);
    EXPECT_EQ(line().takeWritten(), "");
    runFor(1);
    EXPECT_EQ(line().takeWritten(), std::string(1, kNak));
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_SHORT_PACKETS), 1);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_NAK_COUNT), 1);
    EXPECT_EQ(state(), 307);
    EXPECT_EQ(deliver(whole), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("out.bin"), pattern(128));
}

TEST_F(XmodemReceive, ShortPacketWithoutNakTimesOut) {
    bkSetParameter(kPort, BK_SET_SHORT_PACKET_NAK, 0);
    start('C', false);
    line().feed(packet(1, pattern(128), Check::Crc).substr(0, 60));
    runFor(5000);
    EXPECT_EQ(state(), 308);
    EXPECT_EQ(line().takeWritten(), "");
    EXPECT_EQ(runFor(1), -313);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_SHORT_PACKETS), 0);
}

// A stalled receiver (the process stopped, the machine busy) runs again past
// the deadline of a packet: the whole packet that came in time is waiting
// unread. It is read and accepted, not counted as missing; so is a packet
// whose first bytes were read before the stall.
TEST_F(XmodemReceive, WholePacketWaitingAfterAStallIsAccepted) {
    struct Case {
        const char* name;
        std::size_t readBefore;  // bytes of packet 2 read before the stall
    };
    for (const Case& c : {Case{"waitingForTheHeader", 0}, Case{"waitingForTheBlock", 3}}) {
        SCOPED_TRACE(c.name);
        start('C', false);
        EXPECT_EQ(deliver(packet(1, pattern(128), Check::Crc)), std::string(1, kAck));
        std::string two = packet(2, pattern(1024, 2), Check::Crc, 1024);
        deliver(two.substr(0, c.readBefore));
        EXPECT_EQ(state(), c.readBefore == 0 ? 307 : 308);
        line().feed(two.substr(c.readBefore));
        clock_.set(bkt::recordOf(kPort).deadline + 8000);
        EXPECT_EQ(deliver(""), std::string(1, kAck));
        endWithEot();
        EXPECT_EQ(result(), 0);
        EXPECT_EQ(fileText("out.bin"), pattern(128) + pattern(1024, 2));
        bkAbort(kPort);
        std::filesystem::remove(dir_ / "out.bin");
    }
}

TEST_F(XmodemReceive, FileThatCannotBeCreatedFailsBeforeTheStartup) {
    EXPECT_EQ(bkStartRx(kPort, "missing/out.bin", 'C', 0), 1);
    pump();
    EXPECT_EQ(result(), -302);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 303);
    EXPECT_EQ(line().takeWritten(), "");
}

// A device that takes no data: every system write fails. Packets are written
// a few dozen at a time, so the failure shows when the gathered bytes go out:
// at the packet that fills the gathering buffer, or at the close before the
// EOT would be acknowledged. Either way the sender gets no ACK for the EOT
// and the transfer ends -317, never as a delivered file.
TEST_F(XmodemReceive, FailedWriteEndsWithDiskWriteErrorBeforeTheEotIsAcknowledged) {
    bkSetString(kPort, ':', "");
    EXPECT_EQ(bkStartRx(kPort, "/dev/full", 'C', 0), 1);
    pump();
    ASSERT_EQ(state(), 302);
    line().takeWritten();
    EXPECT_EQ(deliver(packet(1, pattern(128), Check::Crc)), std::string(1, kAck));
    std::string reply = endWithEot();
    EXPECT_EQ(reply.find(kAck), std::string::npos) << "the EOT was acknowledged";
    EXPECT_EQ(result(), -317);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 307);
}

TEST_F(XmodemReceive, FailedWriteEndsTheTransferWhenTheGatheredPacketsGoOut) {
    bkSetString(kPort, ':', "");
    EXPECT_EQ(bkStartRx(kPort, "/dev/full", 'C', 0), 1);
    pump();
    ASSERT_EQ(state(), 302);
    line().takeWritten();
    int acknowledged = 0;
    for (int n = 1; n <= 64 && state() != 0; ++n) {
        std::string reply = deliver(packet(n, pattern(1024, n), Check::Crc, 1024));
        if (reply == std::string(1, kAck)) ++acknowledged;
    }
    EXPECT_EQ(result(), -317);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 306);
    // Every packet the gathering buffer held was acknowledged; the one that
    // made it go out, and fail, was not.
    EXPECT_EQ(acknowledged, platform::kGatheredBytes / 1024);
}

TEST_F(XmodemReceive, LineFailureEndsTheTransferWithTheSerialCode) {
    start('C', false);
    line().failNext(testsupport::LineCall::GetChar, -9);
    pump();
    EXPECT_EQ(result(), -9);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 302);
}

}  // namespace
}  // namespace rxtest
