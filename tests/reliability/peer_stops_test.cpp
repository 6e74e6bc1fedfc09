// SPDX-License-Identifier: MIT
// A peer that stops in the middle of a transfer, a peer that cancels, and a
// port closed under a running transfer: each ends with its code, the library
// idle, its file closed and no descriptor left open. Block transfers run
// between two BKT64 ports over the virtual null-modem; text transfers and
// dialogues against a peer played by the test.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "tests/reliability/noisy_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "text_transfer/text_transfer.h"
#include "text_transfer/tln64.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// Interrupts block transfers, text transfers and dialogues partway and checks how the end still
// running finishes. Each fixture connects two ports under its own virtual clock, and a helper
// steps the library and the clock together until the operation ends or a time budget runs out. The
// tests first show that the operation is really under way, then cause the interruption, then check
// the result code. The block and text tests also check that the file is closed, and their teardown
// compares descriptor counts after aborting and closing the ports.
constexpr int32_t kLineRate = 11520;
constexpr char kCan = 0x18;

// The bytes run 7, 38, 69 and so on modulo 256. As 31 is odd, each run of 256 bytes holds every
// byte value once, control characters included.
void writeFile(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31 + 7));
}

// ---- Block transfers ---------------------------------------------------------

enum class Tested { Sender, Receiver };
enum class Event {
    PeerStops,       // the other end is no longer driven and sends nothing more
    PeerCancels,     // the other end's application aborts and sends CAN CAN CAN
    PortClosed,      // the application closes the tested end's port
    PeerPortClosed,  // the other end's port is closed
};

// expected is the result code of the tested end alone; the peer's code is not checked. The name
// also becomes part of the test name, so it must stay distinct once punctuation and spaces turn
// into '_'.
struct BlockCase {
    const char* name;
    Tested tested;
    Event event;
    bool batch;
    int32_t expected;
};

// GoogleTest prints parameters through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BlockCase& c) {
    return out << c.name;
}

class BlockPeerTest : public ::testing::TestWithParam<BlockCase> {
  protected:
    static constexpr int32_t kSender = 0;
    static constexpr int32_t kReceiver = 1;

    void SetUp() override {
        dir_ = testsupport::makeTempDir("serialxfer_peer_");
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(fs::path(dir_) / "src");
        fs::create_directories(fs::path(dir_) / "dst");
        writeFile(fs::path(dir_) / "src" / "data.bin", 20000);
        // Counted after the source file is written and closed but before the ports are opened, so
        // the ports' own descriptors must be gone again by the check in TearDown.
        descriptorsBefore_ = openDescriptorCount();
        bkt::restoreDefaultSettings();
        ASSERT_EQ(bkAcquire(kSender, kReceiver), 0);
        ASSERT_EQ(ConnectPorts(kSender, kReceiver, kLineRate), 0);
        bkSetString(kSender, ':', (fs::path(dir_) / "src").string().c_str());
        bkSetString(kReceiver, ':', (fs::path(dir_) / "dst").string().c_str());
    }

    // Runs after a failed assertion too, so it aborts both ends whatever state they are in. Some
    // cases have already closed one of the ports; the second close is harmless to the test because
    // its result is ignored.
    void TearDown() override {
        bkAbort(kSender);
        bkAbort(kReceiver);
        bkRelease();
        ClosePort(kSender);
        ClosePort(kReceiver);
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore_) << "descriptor left open";
        fs::remove_all(dir_);
    }

    // Drives the ports given for ms virtual milliseconds, or until `until`
    // holds; false when it never did.
    template <typename Until>
    bool drive(bool sender, bool receiver, uint32_t ms, Until until) {
        // The condition is tested after each round of driver calls, four times per virtual
        // millisecond, so the drive stops close to the moment it becomes true. It is never tested
        // before the first round. Leaving a port out is how a test makes that end fall silent.
        for (uint32_t t = 0; t < ms; ++t) {
            for (int i = 0; i < 4; ++i) {
                if (sender) bkDriver(kSender);
                if (receiver) bkDriver(kReceiver);
                if (until()) return true;
            }
            clock_.advance(1);
            clock_.clearSleeps();
        }
        return false;
    }

    // As a member, the clock exists before SetUp and outlives TearDown, so the whole port session
    // runs on virtual time.
    testsupport::VirtualClock clock_{20000};
    std::string dir_;
    int descriptorsBefore_ = 0;
};

TEST_P(BlockPeerTest, EndsWithItsCodeAndNothingOpen) {
    const BlockCase& c = GetParam();
    const int32_t tested = c.tested == Tested::Sender ? kSender : kReceiver;
    const int32_t peer = tested == kSender ? kReceiver : kSender;
    // The receiver is started first; both starts must report 1 before any driving begins.
    ASSERT_EQ(bkStartRx(kReceiver, c.batch ? nullptr : "data.bin", 'C', c.batch ? 1 : 0), 1);
    ASSERT_EQ(bkStartTx(kSender, "data.bin", 1, c.batch ? 1 : 0), 1);

    // Into the middle of the file: a few packets through, the file open.
    ASSERT_TRUE(drive(true, true, 60000,
                      [&] { return bkGetParameter(kReceiver, BK_GET_PACKETS_ACKED) >= 4; }));
    // Shows that the file is open now, so the later check for handle 0 proves that it was closed
    // rather than never opened.
    ASSERT_GT(bkt::recordOf(tested).fileHandle, 0);
    ASSERT_NE(bkGetParameter(tested, BK_GET_STATE), 0);

    // The tested end settles where it waits for the peer, with the line quiet.
    auto waiting = [&] {
        // Used only before a cancel: with both send queues empty and nothing unread at the tested
        // end, the CAN characters arrive by themselves and not in the middle of a packet.
        int32_t state = bkGetParameter(tested, BK_GET_STATE);
        return (state == 213 || state == 307) && TxQue(kSender) == 0 && TxQue(kReceiver) == 0 &&
               RxQue(tested) == 0;
    };
    switch (c.event) {
        case Event::PeerStops:
            // Nothing to do here: the peer stops simply because the last drive below no longer
            // steps it.
            break;
        case Event::PeerCancels:
            ASSERT_TRUE(drive(tested == kSender, tested == kReceiver, 10000, waiting));
            // The peer is aborted first, and the test then writes the CAN characters itself
            // through the peer's port, which is still open.
            bkAbort(peer);
            for (int i = 0; i < 3; ++i) PutChar(peer, kCan);
            break;
        case Event::PortClosed:
            // Closed at once, without waiting for a quiet line, so the close falls in the middle
            // of the traffic.
            ASSERT_EQ(ClosePort(tested), 0);
            break;
        case Event::PeerPortClosed:
            ASSERT_EQ(ClosePort(peer), 0);
            break;
    }

    // Only the tested end runs on; it must stop by itself.
    ASSERT_TRUE(drive(tested == kSender, tested == kReceiver, 120000,
                      [&] { return bkGetParameter(tested, BK_GET_STATE) == 0; }));
    // The result must still be readable after the transfer has stopped and, in some cases, after
    // its port was closed.
    EXPECT_EQ(bkGetParameter(tested, BK_GET_RESULT), c.expected);
    EXPECT_NE(bkGetParameter(tested, BK_GET_ERROR_STATE), 0) << "failed state";
    EXPECT_EQ(bkt::recordOf(tested).fileHandle, 0) << "transfer file left open";
    // One more step after the end must stay at 0, so a stopped transfer does not start up again.
    EXPECT_EQ(bkDriver(tested), 0);
}

// The codes follow the event: closing the tested end's own port gives PLK_NOT_OPEN, while a closed
// peer port looks the same as a silent peer and gives BK_TIMED_OUT.
const BlockCase kBlockCases[] = {
    {"sender, receiver stops", Tested::Sender, Event::PeerStops, false, BK_TIMED_OUT},
    {"receiver, sender stops", Tested::Receiver, Event::PeerStops, false, BK_TIMED_OUT},
    {"batch receiver, sender stops", Tested::Receiver, Event::PeerStops, true, BK_TIMED_OUT},
    {"sender, receiver cancels", Tested::Sender, Event::PeerCancels, false, BK_CANCELLED},
    {"receiver, sender cancels", Tested::Receiver, Event::PeerCancels, false, BK_CANCELLED},
    {"batch receiver, sender cancels", Tested::Receiver, Event::PeerCancels, true, BK_CANCELLED},
    {"sender, its port closed", Tested::Sender, Event::PortClosed, false, PLK_NOT_OPEN},
    {"receiver, its port closed", Tested::Receiver, Event::PortClosed, false, PLK_NOT_OPEN},
    {"batch sender, its port closed", Tested::Sender, Event::PortClosed, true, PLK_NOT_OPEN},
    {"sender, receiver's port closed", Tested::Sender, Event::PeerPortClosed, false, BK_TIMED_OUT},
    {"receiver, sender's port closed", Tested::Receiver, Event::PeerPortClosed, false,
     BK_TIMED_OUT},
};

INSTANTIATE_TEST_SUITE_P(Transfers, BlockPeerTest, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "sender, receiver stops" becomes "sender__receiver_stops". The cast
                             // matters because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// ---- Text transfers ----------------------------------------------------------

class TextPeerTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 4;
    static constexpr int32_t kPeer = 5;

    void SetUp() override {
        dir_ = testsupport::makeTempDir("serialxfer_text_peer_");
        ASSERT_FALSE(dir_.empty());
        writeFile(fs::path(dir_) / "out.txt", 5000);
        descriptorsBefore_ = openDescriptorCount();
        // The text library keeps one shared context, so a file left open by earlier use is closed
        // before the reset overwrites its handle.
        tln::closeTransferFile();
        tln::context() = tln::TextTransfer{};
        ASSERT_EQ(ConnectPorts(kPort, kPeer, kLineRate), 0);
        tlInit(kPort, 4096, 1);
    }

    // Aborts while the ports are still open, then resets the shared context so that the next test
    // inherits nothing.
    void TearDown() override {
        tlAbort();
        ClosePort(kPort);
        ClosePort(kPeer);
        tln::context() = tln::TextTransfer{};
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore_) << "descriptor left open";
        fs::remove_all(dir_);
    }

    // Calls tlDriver once per virtual millisecond until it reports idle.
    bool runToIdle(uint32_t ms) {
        // Idle is reported as 1 here, unlike bkDriver and dlDriver, which return 0 once they have
        // ended. The tests also expect false from this helper to show that a transfer is still
        // running after a given time.
        for (uint32_t t = 0; t < ms; ++t) {
            if (tlDriver() == 1) return true;
            clock_.advance(1);
        }
        return false;
    }

    std::string path(const char* name) const { return (fs::path(dir_) / name).string(); }

    testsupport::VirtualClock clock_{30000};
    std::string dir_;
    int descriptorsBefore_ = 0;
};

TEST_F(TextPeerTest, CaptureWhosePeerStopsEndsAfterTheQuietTime) {
    tlStartRx(path("in.txt").c_str(), 26, 5, 2, 0);
    // These steps run without moving the clock, so the capture is under way before the peer writes
    // its first character.
    for (int i = 0; i < 5; ++i) tlDriver();
    for (char c : std::string("abc")) PutChar(kPeer, c);
    ASSERT_TRUE(runToIdle(10000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 3);
    // No open file is -1 in this library, whereas the block transfer record uses 0.
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, CaptureWhosePeerCancelsEndsWithoutFailure) {
    tlStartRx(path("in.txt").c_str(), 26, 5, 10, 0);
    for (int i = 0; i < 5; ++i) tlDriver();
    // The CAN ends the capture and is not stored, which leaves 2 bytes. It must stay last in the
    // literal, since a hex digit after \x18 would be read as part of the escape.
    for (char c : std::string("ab\x18")) PutChar(kPeer, c);
    ASSERT_TRUE(runToIdle(1000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 2);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, CaptureWhosePortIsClosedFailsWithPortNotOpen) {
    tlStartRx(path("in.txt").c_str(), 26, 5, 10, 0);
    for (int i = 0; i < 5; ++i) tlDriver();
    PutChar(kPeer, 'x');
    // Takes in the 'x' and shows that the capture is still running, so the close below interrupts
    // a live transfer.
    ASSERT_FALSE(runToIdle(5));
    ASSERT_EQ(ClosePort(kPort), 0);
    ASSERT_TRUE(runToIdle(1000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), PLK_NOT_OPEN);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, SendWhoseReceiverCancelsWhileHoldingEndsWithoutFailure) {
    tlStartTx(path("out.txt").c_str(), 0, 0, 0);
    // At 11520 characters per second, 5000 bytes need about 434 ms, so after 20 ms most of the
    // file is still to go.
    ASSERT_FALSE(runToIdle(20));
    PutChar(kPeer, 0x13);  // XOFF
    ASSERT_FALSE(runToIdle(50));
    // The sender must keep reading its port while held, or it would never see this character.
    PutChar(kPeer, kCan);
    ASSERT_TRUE(runToIdle(1000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    // A cancel by the peer gives result 0, so only the byte count shows that the file was cut
    // short.
    EXPECT_LT(tlGetParameter(TL_PARAM_BYTES), 5000);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, SendWhoseReceiverStopsWhileHoldingWaitsUntilAborted) {
    tlStartTx(path("out.txt").c_str(), 0, 0, 0);
    ASSERT_FALSE(runToIdle(20));
    PutChar(kPeer, 0x13);  // XOFF, and then nothing more
    // Within the hold limit the application may abort a held sender.
    ASSERT_FALSE(runToIdle(TL_XOFF_HOLD_LIMIT_MS / 2));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 203);
    EXPECT_EQ(tlAbort(), 0);
    // The abort takes effect at once: the state is idle without another driver call.
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), TL_STATE_IDLE);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, SendWhoseReceiverStopsWhileHoldingFailsAtTheHoldLimit) {
    tlStartTx(path("out.txt").c_str(), 0, 0, 0);
    ASSERT_FALSE(runToIdle(20));
    PutChar(kPeer, 0x13);  // XOFF, and then nothing more
    // The extra second allows for the hold starting only after the XOFF has crossed the line and
    // been read.
    ASSERT_TRUE(runToIdle(TL_XOFF_HOLD_LIMIT_MS + 1000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), TL_ERR_XOFF_HELD);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

TEST_F(TextPeerTest, SendWhosePortIsClosedFailsWithPortNotOpen) {
    tlStartTx(path("out.txt").c_str(), 0, 0, 0);
    ASSERT_FALSE(runToIdle(20));
    ASSERT_EQ(ClosePort(kPort), 0);
    ASSERT_TRUE(runToIdle(1000));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), PLK_NOT_OPEN);
    EXPECT_EQ(tln::context().fileHandle, -1);
}

// ---- Dialogues ---------------------------------------------------------------

class DialoguePeerTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 6;
    // Dialogues use no files, so this fixture needs neither a temporary folder nor a descriptor
    // check.
    void SetUp() override { ASSERT_EQ(ConnectPorts(kPort, kPort + 1, 0), 0); }
    void TearDown() override {
        dlBreak(kPort);
        ClosePort(kPort);
        ClosePort(kPort + 1);
    }
    // Steps the operation once per virtual millisecond; its result once it
    // has ended, -1 when it has not within ms.
    int32_t runToEnd(uint32_t ms) {
        // The result is read only after the driver reports 0. The -1 for running out of time
        // cannot be mistaken for the 0 or 1 that the tests expect.
        for (uint32_t t = 0; t < ms; ++t) {
            if (dlDriver(kPort) == 0) return dlResult(kPort);
            clock_.advance(1);
        }
        return -1;
    }
    testsupport::VirtualClock clock_{40000};
};

TEST_F(DialoguePeerTest, AnswerWaitOnAClosedPortEndsUnansweredAtItsLimit) {
    ASSERT_EQ(dlWaitFor(kPort, 500, "OK|ERROR"), 2);
    ASSERT_EQ(ClosePort(kPort), 0);
    EXPECT_EQ(runToEnd(2000), 0);
    // The wait began at tick 40000 with a limit of 500 ms, so ending before 40500 would mean that
    // the closed port had cut it short.
    EXPECT_GE(clock_.tick(), 40500u);
}

TEST_F(DialoguePeerTest, SendOnAClosedPortStillEnds) {
    ASSERT_EQ(dlSendTo(kPort, 10, "ATDT123!"), 1);
    ASSERT_EQ(ClosePort(kPort), 0);
    // The port closes before the first step of runToEnd, yet the result is 1, so that value does
    // not prove that the text reached the line.
    EXPECT_EQ(runToEnd(2000), 1);
}

TEST_F(DialoguePeerTest, QuietWaitWhosePeerStopsEnds) {
    ASSERT_EQ(dlQuiet(kPort, 300), 1);
    // The character comes after the wait has begun; it may delay the end but must not keep the 300
    // ms quiet wait from finishing within 2000 ms.
    PutChar(kPort + 1, 'x');
    EXPECT_EQ(runToEnd(2000), 1);
}

}  // namespace
}  // namespace reliability
