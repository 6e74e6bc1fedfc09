// SPDX-License-Identifier: MIT
// Bad input to every export of the four libraries: null pointers, negative
// and huge sizes and counts, ports out of range, unknown codes and texts
// without room. Each call must answer with its documented code, change
// nothing in any library (or only what its documentation says, such as a
// message taken off a queue), write nothing outside the room it was given,
// and not crash (the sanitizer build runs this table too).
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "block_transfer/reporting.h"
#include "modem_dialogue/dialogue_slot.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "text_transfer/text_transfer.h"
#include "text_transfer/tln64.h"

namespace {

// The world every case starts from: BKT64 holds ports 2..3 with port 2 on a
// virtual cable to port 9 (two characters waiting), TLN64 is initialised on
// port 5 (cabled to 6) with a message queued, DLR64 waits for an answer on
// port 6, and ports 0, 1, 4, 7, 8 and 10..12 are closed.
constexpr int32_t kBktPort = 2;
constexpr int32_t kBktOtherPort = 3;  // acquired, not open in PLK64
constexpr int32_t kBktPeer = 9;
constexpr int32_t kTlnPort = 5;
constexpr int32_t kDlrBusyPort = 6;
constexpr int32_t kDlrIdlePort = 7;
constexpr int32_t kClosedPort = 4;
// Covers ports 0 to 12, which takes in both cables. Snapshots and the clean-up loop stop here, so
// a case that uses a higher port needs a larger value.
constexpr int32_t kWatchedPorts = 13;

// Room given to calls with a buffer; everything behind `room` bytes must keep
// its guard.
constexpr std::size_t kBufferBytes = 64;
// Differs from '\0', so a terminator written one byte too far is noticed as well as a stray
// character.
constexpr char kGuard = 0x5A;

// Handed to a case's function for the length of one call. It owns nothing: the buffer belongs to a
// vector in the test body and dir refers to the fixture's member.
struct Call {
    char* buffer;  // kBufferBytes bytes, all kGuard
    std::string& dir;
};

// Decides only whether the snapshots taken before and after the call are compared. The checks of
// the guard bytes and of the empty directory run for both values.
enum class Effect {
    None,        // nothing in any library changes
    Documented,  // the call changes what its documentation says (checked elsewhere)
};

// One row of the table, filled by position. The last three members have defaults, so a row that
// needs only prepare must still write out 0 and Effect::None before it.
struct BadInput {
    const char* name;
    std::function<int32_t(Call&)> call;
    int32_t expected;
    // Counts the terminator too: bkGetMessage with size 5 returns 4 and may touch 5 bytes. With
    // the default of 0 the whole buffer must keep its guard.
    std::size_t room = 0;  // bytes the call may write into the buffer
    Effect effect = Effect::None;
    // Runs before the first snapshot, so what it changes belongs to the starting state and is not
    // held against the call.
    std::function<void()> prepare = nullptr;  // turns the world into the case's own
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BadInput& c) {
    return out << c.name;
}

// Appends the object as it lies in memory, padding included. A pointer inside it is compared as an
// address, so a change in what it points to is not seen unless that is appended separately.
template <typename T>
void appendBytes(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Everything a bad call must leave alone.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out;
    appendBytes(out, bkt::settings);
    appendBytes(out, bkt::portRange);
    for (int32_t port = 0; port < bkt::kPortCount; ++port) {
        // A null entry adds nothing. A record that appears or disappears therefore changes the
        // length of the snapshot, and vectors of different length compare unequal.
        if (bkt::portTable[port] != nullptr) appendBytes(out, *bkt::portTable[port]);
    }
    appendBytes(out, tln::context());
    appendBytes(out, dlr::dialogueTable);
    // Closed ports are asked too. Their answer is an error code such as PLK_NOT_OPEN, so a call
    // that opened or closed one of the watched ports would show here as a changed value.
    for (int32_t port = 0; port < kWatchedPorts; ++port) {
        appendBytes(out, RxQue(port));
        appendBytes(out, TxQue(port));
        appendBytes(out, CTS(port));
        appendBytes(out, OverrunCount(port));
    }
    return out;
}

// Given to dlWaitFor on the busy slot, which must answer 0 without any of these 400 characters
// reaching dialogueTable.
const std::string kLongText(400, 'n');

// Builds the table without calling any library: each row only stores its lambdas, and they run
// later inside the test body, once SetUp has built the world. Texts made at run time, such as
// paths under the test directory, therefore have to be put together inside the lambda.
std::vector<BadInput> badInputs() {
    return {
        // ---- BKT64 ----------------------------------------------------------
        {"bkAcquire first below 0", [](Call&) { return bkAcquire(-1, 3); }, BK_PORT_RANGE},
        {"bkAcquire first above 255", [](Call&) { return bkAcquire(256, 256); }, BK_PORT_RANGE},
        {"bkAcquire last below first", [](Call&) { return bkAcquire(5, 4); }, BK_PORT_RANGE},
        {"bkAcquire last above 255", [](Call&) { return bkAcquire(0, 256); }, BK_PORT_RANGE},
        {"bkAcquire extreme range", [](Call&) { return bkAcquire(INT_MIN, INT_MAX); },
         BK_PORT_RANGE},
        {"bkAcquire huge last", [](Call&) { return bkAcquire(0, INT_MAX); }, BK_PORT_RANGE},
        {"bkRelease with nothing acquired", [](Call&) { return bkRelease(); }, BK_PORT_RANGE, 0,
         Effect::None, [] { bkRelease(); }},
        {"bkStartTx port below range", [](Call&) { return bkStartTx(1, "a", 0, 0); },
         BK_PORT_RANGE},
        {"bkStartTx port above range", [](Call&) { return bkStartTx(4, "a", 1, 1); },
         BK_PORT_RANGE},
        {"bkStartTx port INT_MIN", [](Call&) { return bkStartTx(INT_MIN, nullptr, 0, 0); },
         BK_PORT_RANGE},
        {"bkStartTx with nothing acquired", [](Call&) { return bkStartTx(kBktPort, "a", 0, 0); },
         BK_PORT_RANGE, 0, Effect::None, [] { bkRelease(); }},
        {"bkStartRx port above range", [](Call&) { return bkStartRx(INT_MAX, "a", 'C', 0); },
         BK_PORT_RANGE},
        {"bkStartRx port negative", [](Call&) { return bkStartRx(-1, nullptr, 0x15, 1); },
         BK_PORT_RANGE},
        {"bkAbort port out of range", [](Call&) { return bkAbort(256); }, BK_PORT_RANGE},
        {"bkAbort port negative", [](Call&) { return bkAbort(-1); }, BK_PORT_RANGE},
        {"bkDriver port out of range", [](Call&) { return bkDriver(INT_MAX); }, BK_PORT_RANGE},
        {"bkDriver port negative", [](Call&) { return bkDriver(INT_MIN); }, BK_PORT_RANGE},
        {"bkDriver with nothing acquired", [](Call&) { return bkDriver(kBktPort); }, BK_PORT_RANGE,
         0, Effect::None, [] { bkRelease(); }},
        {"bkGetParameter unknown code", [](Call&) { return bkGetParameter(kBktPort, 1000); }, -1},
        {"bkGetParameter negative code", [](Call&) { return bkGetParameter(kBktPort, -1); }, -1},
        {"bkGetParameter huge code", [](Call&) { return bkGetParameter(kBktPort, INT_MAX); }, -1},
        {"bkGetParameter INT_MIN code", [](Call&) { return bkGetParameter(kBktPort, INT_MIN); },
         -1},
        {"bkGetParameter port out of range", [](Call&) { return bkGetParameter(1, BK_GET_RESULT); },
         BK_PORT_RANGE},
        {"bkSetParameter unknown code", [](Call&) { return bkSetParameter(0, 99, 1); }, -1},
        {"bkSetParameter INT_MIN code", [](Call&) { return bkSetParameter(0, INT_MIN, 5); }, -1},
        {"bkSetParameter retry factor 0",
         [](Call&) { return bkSetParameter(0, BK_SET_RETRY_FACTOR, 0); }, PLK_RANGE},
        {"bkSetParameter retry factor 11",
         [](Call&) { return bkSetParameter(0, BK_SET_RETRY_FACTOR, 11); }, PLK_RANGE},
        {"bkSetParameter retry factor INT_MIN",
         [](Call&) { return bkSetParameter(0, BK_SET_RETRY_FACTOR, INT_MIN); }, PLK_RANGE},
        {"bkSetParameter retry factor INT_MAX",
         [](Call&) { return bkSetParameter(-7, BK_SET_RETRY_FACTOR, INT_MAX); }, PLK_RANGE},
        {"bkSetParameter time unit 0 only asks",
         [](Call&) { return bkSetParameter(0, BK_SET_TIME_UNIT, 0); }, 1000},
        {"bkSetParameter time unit INT_MIN only asks",
         [](Call&) { return bkSetParameter(0, BK_SET_TIME_UNIT, INT_MIN); }, 1000},
        {"bkGetMessage null buffer", [](Call&) { return bkGetMessage(kBktPort, nullptr, 81); }, 0},
        {"bkGetMessage null buffer, huge size",
         [](Call&) { return bkGetMessage(kBktPort, nullptr, INT_MAX); }, 0},
        {"bkGetMessage negative size", [](Call& c) { return bkGetMessage(kBktPort, c.buffer, -5); },
         0, 0, Effect::Documented},
        {"bkGetMessage INT_MIN size",
         [](Call& c) { return bkGetMessage(kBktPort, c.buffer, INT_MIN); }, 0, 0,
         Effect::Documented},
        {"bkGetMessage zero size", [](Call& c) { return bkGetMessage(kBktPort, c.buffer, 0); }, 0,
         0, Effect::Documented},
        {"bkGetMessage no room for a character",
         [](Call& c) { return bkGetMessage(kBktPort, c.buffer, 1); }, 0, 1, Effect::Documented},
        {"bkGetMessage text without room",
         [](Call& c) { return bkGetMessage(kBktPort, c.buffer, 5); }, 4, 5, Effect::Documented},
        {"bkGetMessage port out of range",
         [](Call& c) { return bkGetMessage(INT_MAX, c.buffer, 10); }, BK_PORT_RANGE, 1},
        {"bkGetFileName null buffer", [](Call&) { return bkGetFileName(kBktPort, nullptr, 50); },
         0},
        {"bkGetFileName negative size",
         [](Call& c) { return bkGetFileName(kBktPort, c.buffer, -1); }, 0},
        {"bkGetFileName INT_MIN size",
         [](Call& c) { return bkGetFileName(kBktPort, c.buffer, INT_MIN); }, 0},
        {"bkGetFileName name without room",
         [](Call& c) { return bkGetFileName(kBktPort, c.buffer, 3); }, 3, 3, Effect::None,
         [] { bkStartRx(kBktPort, "abcdef", 'C', 0); }},
        {"bkGetFileName port out of range", [](Call& c) { return bkGetFileName(-1, c.buffer, 10); },
         BK_PORT_RANGE},
        {"bkSetString unknown kind", [](Call&) { return bkSetString(kBktPort, '?', "x"); }, -1},
        {"bkSetString INT_MIN kind", [](Call&) { return bkSetString(kBktPort, INT_MIN, "x"); }, -1},
        {"bkSetString directory, port out of range",
         [](Call&) { return bkSetString(1, BK_STRING_DIRECTORY, "/tmp"); }, BK_PORT_RANGE},
        {"bkSetString log, null path",
         [](Call&) { return bkSetString(kBktPort, BK_STRING_LOG, nullptr); }, -1},
        {"bkSetString log, empty path",
         [](Call&) { return bkSetString(kBktPort, BK_STRING_LOG, ""); }, -1},
        {"bkSetString log, missing directory",
         [](Call& c) {
             // The parent directories do not exist, so opening the log has to fail. The check for
             // an empty directory at the end of the test also shows that none of them was made on
             // the way.
             std::string path = c.dir + "/no/such/dir/log.txt";
             return bkSetString(kBktPort, BK_STRING_LOG, path.c_str());
         },
         -1},

        // ---- TLN64 ----------------------------------------------------------
        {"tlGetParameter unknown code", [](Call&) { return tlGetParameter(5); }, -1},
        {"tlGetParameter negative code", [](Call&) { return tlGetParameter(-1); }, -1},
        {"tlGetParameter INT_MIN code", [](Call&) { return tlGetParameter(INT_MIN); }, -1},
        {"tlGetMessage null buffer", [](Call&) { return tlGetMessage(nullptr, 128); }, 1, 0,
         Effect::Documented},
        {"tlGetMessage negative size", [](Call& c) { return tlGetMessage(c.buffer, -3); }, 1, 0,
         Effect::Documented},
        {"tlGetMessage text without room", [](Call& c) { return tlGetMessage(c.buffer, 5); }, 1, 5,
         Effect::Documented},
        {"tlGetMessage nothing queued", [](Call& c) { return tlGetMessage(c.buffer, 64); }, 0, 0,
         Effect::None,
         [] {
             char drain[TL_MESSAGE_SIZE];
             // SetUp leaves a message queued, so the queue is emptied first. Each answer of 1 took
             // one message off; the loop ends when nothing is left, which is also the answer of 0
             // the case expects.
             while (tlGetMessage(drain, sizeof drain) == 1) {
             }
         }},
        {"tlGetFileName null buffer", [](Call&) { return tlGetFileName(nullptr, 10); }, 0},
        {"tlGetFileName zero size", [](Call& c) { return tlGetFileName(c.buffer, 0); }, 0},
        {"tlGetFileName negative size", [](Call& c) { return tlGetFileName(c.buffer, -5); }, -5},
        {"tlGetFileName name without room", [](Call& c) { return tlGetFileName(c.buffer, 4); }, 4,
         4, Effect::None,
         [] {
             // Gives TLN64 a name longer than the four bytes the case offers. The abort follows
             // with no driver step between, and the name must still be there to be read
             // afterwards.
             tlStartTx("long-name.txt", 0, 0, 0);
             tlAbort();
         }},

        // ---- DLR64 ----------------------------------------------------------
        {"dlSendTo port 24", [](Call&) { return dlSendTo(24, 10, "AT"); }, 0},
        {"dlSendTo port negative", [](Call&) { return dlSendTo(-1, 10, "AT"); }, 0},
        {"dlSendTo port INT_MAX", [](Call&) { return dlSendTo(INT_MAX, 10, nullptr); }, 0},
        {"dlSendTo busy slot", [](Call&) { return dlSendTo(kDlrBusyPort, 10, "AT"); }, 0},
        {"dlQuiet port 24", [](Call&) { return dlQuiet(24, 100); }, 0},
        {"dlQuiet port INT_MIN", [](Call&) { return dlQuiet(INT_MIN, 100); }, 0},
        {"dlQuiet busy slot", [](Call&) { return dlQuiet(kDlrBusyPort, 100); }, 0},
        {"dlWaitFor port 24", [](Call&) { return dlWaitFor(24, 100, "OK"); }, 0},
        {"dlWaitFor port negative, null answers", [](Call&) { return dlWaitFor(-3, 100, nullptr); },
         0},
        {"dlWaitFor busy slot, long answers",
         [](Call&) { return dlWaitFor(kDlrBusyPort, 100, kLongText.c_str()); }, 0},
        {"dlResult port 24", [](Call&) { return dlResult(24); }, 0},
        {"dlResult port negative", [](Call&) { return dlResult(-1); }, 0},
        {"dlDriver port 24", [](Call&) { return dlDriver(24); }, 0},
        {"dlDriver port INT_MIN", [](Call&) { return dlDriver(INT_MIN); }, 0},
        {"dlDriver idle slot", [](Call&) { return dlDriver(kDlrIdlePort); }, 0},
        {"dlBreak port 24", [](Call&) { return dlBreak(24); }, 0},
        {"dlBreak port INT_MAX", [](Call&) { return dlBreak(INT_MAX); }, 0},
        {"dlDebug any value", [](Call&) { return dlDebug(static_cast<intptr_t>(-1)); }, 0},

        // ---- PLK64 ----------------------------------------------------------
        {"GetChar port negative", [](Call&) { return GetChar(-1); }, PLK_BAD_PORT},
        {"GetChar port 256", [](Call&) { return GetChar(256); }, PLK_BAD_PORT},
        {"GetChar closed port", [](Call&) { return GetChar(kClosedPort); }, PLK_NOT_OPEN},
        {"PutChar port INT_MIN", [](Call&) { return PutChar(INT_MIN, 'a'); }, PLK_BAD_PORT},
        {"PutChar closed port", [](Call&) { return PutChar(kClosedPort, 'a'); }, PLK_NOT_OPEN},
        {"GetBlock null buffer", [](Call&) { return GetBlock(kBktPort, nullptr, 2); }, PLK_RANGE},
        {"GetBlock negative count", [](Call& c) { return GetBlock(kBktPort, c.buffer, -1); },
         PLK_RANGE},
        {"GetBlock huge count", [](Call& c) { return GetBlock(kBktPort, c.buffer, INT_MAX); },
         PLK_RANGE},
        {"GetBlock closed port", [](Call& c) { return GetBlock(kClosedPort, c.buffer, 4); },
         PLK_NOT_OPEN},
        {"PutBlock null buffer", [](Call&) { return PutBlock(kBktPort, nullptr, 5); }, PLK_RANGE},
        {"PutBlock negative count", [](Call& c) { return PutBlock(kBktPort, c.buffer, INT_MIN); },
         PLK_RANGE},
        {"PutBlock huge count", [](Call& c) { return PutBlock(kBktPort, c.buffer, INT_MAX); },
         PLK_RANGE},
        {"PutBlock port 256", [](Call& c) { return PutBlock(256, c.buffer, 1); }, PLK_BAD_PORT},
        {"RxQue port negative", [](Call&) { return RxQue(-1); }, PLK_BAD_PORT},
        {"TxQue closed port", [](Call&) { return TxQue(kClosedPort); }, PLK_NOT_OPEN},
        {"CTS port 256", [](Call&) { return CTS(256); }, PLK_BAD_PORT},
        {"RxFlush closed port", [](Call&) { return RxFlush(kClosedPort); }, PLK_NOT_OPEN},
        {"TxFlush port INT_MAX", [](Call&) { return TxFlush(INT_MAX); }, PLK_BAD_PORT},
        {"OpenPort port negative", [](Call&) { return OpenPort(-1, "/dev/null", 9600); },
         PLK_BAD_PORT},
        {"OpenPort null device", [](Call&) { return OpenPort(kClosedPort, nullptr, 9600); },
         PLK_RANGE},
        {"OpenPort missing device",
         [](Call&) { return OpenPort(kClosedPort, "/dev/no-such-serial-port", 9600); },
         PLK_IO_ERROR},
        {"OpenPort device that is no tty",
         [](Call&) { return OpenPort(kClosedPort, "/dev/null", 9600); }, PLK_IO_ERROR},
        {"OpenPort zero baud rate", [](Call&) { return OpenPort(kClosedPort, "/dev/null", 0); },
         PLK_BAUD_RATE},
        {"OpenPort negative baud rate",
         [](Call&) { return OpenPort(kClosedPort, "/dev/null", -9600); }, PLK_BAUD_RATE},
        {"OpenPort port already open", [](Call&) { return OpenPort(kBktPort, "/dev/null", 9600); },
         PLK_ALREADY_OPEN},
        {"ConnectPorts a port to itself", [](Call&) { return ConnectPorts(1, 1, 0); },
         PLK_BAD_PORT},
        {"ConnectPorts port negative", [](Call&) { return ConnectPorts(-1, 1, 0); }, PLK_BAD_PORT},
        {"ConnectPorts port 256", [](Call&) { return ConnectPorts(1, 256, 0); }, PLK_BAD_PORT},
        {"ConnectPorts negative rate", [](Call&) { return ConnectPorts(0, 1, -5); }, PLK_RANGE},
        {"ConnectPorts an open port", [](Call&) { return ConnectPorts(0, kBktPort, 0); },
         PLK_ALREADY_OPEN},
        {"ClosePort port negative", [](Call&) { return ClosePort(-1); }, PLK_BAD_PORT},
        {"ClosePort closed port", [](Call&) { return ClosePort(kClosedPort); }, PLK_NOT_OPEN},
        {"SetRTS port 256", [](Call&) { return SetRTS(256, 1); }, PLK_BAD_PORT},
        {"SetRTS closed port", [](Call&) { return SetRTS(kClosedPort, 0); }, PLK_NOT_OPEN},
        {"SetQueueSizes below 16", [](Call&) { return SetQueueSizes(kBktPort, 15, 100); },
         PLK_RANGE},
        {"SetQueueSizes negative", [](Call&) { return SetQueueSizes(kBktPort, 100, -1); },
         PLK_RANGE},
        {"SetQueueSizes huge", [](Call&) { return SetQueueSizes(kBktPort, INT_MAX, 100); },
         PLK_RANGE},
        {"SetLineFaults negative rate", [](Call&) { return SetLineFaults(kBktPort, -1, 0, 1); },
         PLK_RANGE},
        {"SetLineFaults rate above a million",
         [](Call&) { return SetLineFaults(kBktPort, 0, 1000001, 1); }, PLK_RANGE},
        {"SetLineFaults closed port", [](Call&) { return SetLineFaults(kClosedPort, 1, 1, 1); },
         PLK_NOT_OPEN},
        {"OverrunCount port negative", [](Call&) { return OverrunCount(-1); }, PLK_BAD_PORT},
    };
}

// Fixture shared by both suites. The libraries keep their state in globals that outlive a test, so
// SetUp puts each of them into a known state and TearDown undoes it; a piece left out of either
// would leak from one case into the next.
class World : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("serialxfer_bad_input_");
        ASSERT_FALSE(dir_.empty());
        // The time unit cases expect 1000 back, so they rely on default settings and not on
        // whatever an earlier test has set.
        bkt::restoreDefaultSettings();
        bkDebug(1);
        // Needs both ports closed: ConnectPorts answers PLK_ALREADY_OPEN for an open one, so a
        // port left over from another test stops the case here.
        ASSERT_EQ(ConnectPorts(kBktPort, kBktPeer, 0), 0);
        ASSERT_EQ(ConnectPorts(kTlnPort, kDlrBusyPort, 0), 0);
        // The range is just 2 to 3, which makes ports 1 and 4 the nearest values outside it for
        // the range cases.
        ASSERT_EQ(bkAcquire(kBktPort, kBktOtherPort), 0);
        // Points BKT64 at the test's own directory, so that a file created by a start that should
        // have failed turns up in the checks of dir_.
        ASSERT_GT(bkSetString(kBktPort, BK_STRING_DIRECTORY, dir_.c_str()), 1);
        // Has to come before the assignment below, which overwrites the file handle in the
        // context; a file still open would then have no owner left to close it.
        tln::closeTransferFile();
        tln::context() = tln::TextTransfer{};
        tlInit(kTlnPort, 1024, 1);
        // The tlGetMessage cases without a prepare step expect 1, which depends on a message being
        // queued here.
        tlAbort();  // queues "Aborting..." and sends CANs towards port 6
        // Clears the table before the wait is started, because dlWaitFor answers 0 on a slot that
        // is still busy.
        std::memset(dlr::dialogueTable, 0, sizeof dlr::dialogueTable);
        // Keeps the slot of port 6 busy for the cases that must be turned away. The virtual clock
        // stands still meanwhile, so the wait does not run out during a case.
        ASSERT_EQ(dlWaitFor(kDlrBusyPort, 100000, "OK|ERROR"), 2);
        // Sent from the peer, these two characters wait at port 2. They let the snapshot catch a
        // refused call that still consumes input: GetBlock with a null buffer and count 2 would
        // have enough to read, yet RxQue must stay the same.
        ASSERT_EQ(PutChar(kBktPeer, 'a'), 'a');
        ASSERT_EQ(PutChar(kBktPeer, 'b'), 'b');
    }

    // GoogleTest runs this even when an ASSERT in SetUp has failed, so it must cope with a world
    // that is only partly built.
    void TearDown() override {
        // The first port is negative when no range is held, as after the cases whose prepare step
        // calls bkRelease.
        if (bkt::portRange.first >= 0) {
            // Transfers are ended while the range is still held; once it is released, block calls
            // such as bkDriver answer BK_PORT_RANGE and do nothing for the port.
            bkAbort(kBktPort);
            bkAbort(kBktOtherPort);
            bkRelease();
        }
        bkt::closeDiagnosticLog();
        bkt::restoreDefaultSettings();
        tln::closeTransferFile();
        tln::context() = tln::TextTransfer{};
        std::memset(dlr::dialogueTable, 0, sizeof dlr::dialogueTable);
        // Most of these ports are closed already and answer PLK_NOT_OPEN, which is ignored. Going
        // through all of them also closes a port that a failing case opened by mistake.
        for (int32_t port = 0; port < kWatchedPorts; ++port) ClosePort(port);
        std::filesystem::remove_all(dir_);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so set-up, call and
    // clean-up all see the same ticks. It starts at 5000 and moves only when told to.
    testsupport::VirtualClock clock_{5000};
    std::string dir_;
};

// World already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class BadInputTest : public World, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, AnswersItsCodeAndChangesNothing) {
    const BadInput& c = GetParam();
    // Rows without a prepare step hold an empty std::function, and calling that would throw.
    if (c.prepare) c.prepare();
    std::vector<char> buffer(kBufferBytes, kGuard);
    Call call{buffer.data(), dir_};
    // Taken after prepare and directly before the call, so that a difference can only come from
    // the call itself.
    std::vector<uint8_t> before = snapshot();

    EXPECT_EQ(c.call(call), c.expected);

    if (c.effect == Effect::None) {
        // Compared inside EXPECT_TRUE, so a failure gives the short message and not a print of two
        // long byte vectors.
        EXPECT_TRUE(snapshot() == before) << "library state changed";
    }
    // With room 3, bytes 0 to 2 are free to change and bytes 3 to 63 must hold the guard. The
    // ASSERT stops at the first damaged byte, which is the one worth knowing.
    for (std::size_t i = c.room; i < kBufferBytes; ++i) {
        ASSERT_EQ(buffer[i], kGuard) << "written beyond the room given, at byte " << i;
    }
    // No file appeared: a refused log or start creates nothing.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Turns a row's text into a test name, for which GoogleTest takes only letters, digits and
// underscores: "bkAcquire first below 0" becomes bkAcquire_first_below_0. Names must be unique
// within a suite, so two rows may not differ in punctuation alone.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryExport, BadInputTest, ::testing::ValuesIn(badInputs()),
                         caseName<BadInput>);

// Start calls whose names cannot be used (none at all, or too long to be kept
// whole with the directory) are accepted, as their contracts say, and the
// first driver steps end the operation with its code, creating no file: a
// name is never cut into another file's name.
struct RefusedStart {
    const char* name;
    // Returns nothing, so the code answered by the start call itself is not compared; the case is
    // judged by what runToEnd gives.
    std::function<void(const std::string& dir)> start;
    std::function<int32_t()> runToEnd;  // the operation's result once it has ended
    int32_t expected;
};

std::ostream& operator<<(std::ostream& out, const RefusedStart& c) {
    return out << c.name;
}

// Steps the driver until it answers 0, at most 100 times. The limit counts steps because the
// virtual clock does not move, and it keeps an operation that fails to end from hanging the test.
int32_t runBlockTransfer(int32_t port) {
    for (int i = 0; i < 100 && bkDriver(port) != 0; ++i) {
    }
    // The result is read only once the state is back to 0; otherwise 1 is returned to stand for a
    // transfer still under way.
    return bkGetParameter(port, BK_GET_STATE) == 0 ? bkGetParameter(port, BK_GET_RESULT) : 1;
}

// Same scheme as runBlockTransfer, but the sense of the driver's answer is reversed: tlDriver ends
// the loop with 1, where bkDriver ends it with 0.
int32_t runTextTransfer() {
    for (int i = 0; i < 100 && tlDriver() != 1; ++i) {
    }
    return tlGetParameter(TL_PARAM_STATE) == TL_STATE_IDLE ? tlGetParameter(TL_PARAM_RESULT) : 1;
}

// Longer than the 255 bytes that common Linux file systems allow for one name, so it cannot exist
// as a file even where the directory does.
const std::string kOverlongName(300, 'f');

std::vector<RefusedStart> refusedStarts() {
    // This lambda drives port 2 only. The case that starts on the unopened port 3 brings its own,
    // since stepping port 2 would say nothing about it.
    auto block = [] { return runBlockTransfer(kBktPort); };
    auto text = [] { return runTextTransfer(); };
    return {
        {"bkStartTx null name", [](const std::string&) { bkStartTx(kBktPort, nullptr, 0, 0); },
         block, BK_CANNOT_OPEN_FILE},
        {"bkStartTx name too long for the path",
         [](const std::string&) { bkStartTx(kBktPort, kOverlongName.c_str(), 1, 0); }, block,
         BK_CANNOT_OPEN_FILE},
        {"bkStartTx batch list with a name too long",
         [](const std::string&) {
             // The comma splits the list into a short name and the overlong one, so the length of
             // the first name alone does not give the case away.
             std::string list = "a.bin," + kOverlongName;
             bkStartTx(kBktPort, list.c_str(), 1, 1);
         },
         block, BK_CANNOT_OPEN_FILE},
        {"bkStartRx null name", [](const std::string&) { bkStartRx(kBktPort, nullptr, 'C', 0); },
         block, BK_CANNOT_OPEN_FILE},
        {"bkStartRx name that counts as none",
         [](const std::string&) { bkStartRx(kBktPort, "*.*", 0x15, 0); }, block,
         BK_CANNOT_OPEN_FILE},
        {"bkStartRx on a port that is not open",
         [](const std::string&) { bkStartRx(kBktOtherPort, nullptr, 'C', 1); },
         [] { return runBlockTransfer(kBktOtherPort); }, PLK_NOT_OPEN},
        {"tlStartTx null name", [](const std::string&) { tlStartTx(nullptr, 0, 0, 0); }, text,
         TL_ERR_OPEN_FILE},
        {"tlStartTx name too long",
         [](const std::string& dir) { tlStartTx((dir + "/" + kOverlongName).c_str(), 0, 0, 0); },
         text, TL_ERR_OPEN_FILE},
        {"tlStartRx null name", [](const std::string&) { tlStartRx(nullptr, 0, 1, 1, 0); }, text,
         TL_ERR_OPEN_FILE},
        {"tlStartRx empty name", [](const std::string&) { tlStartRx("", 0, 1, 1, 0); }, text,
         TL_ERR_OPEN_FILE},
        {"tlStartRx name too long",
         [](const std::string& dir) { tlStartRx((dir + "/" + kOverlongName).c_str(), 0, 1, 1, 0); },
         text, TL_ERR_OPEN_FILE},
        {"tlStartTx on a port out of range",
         [](const std::string& dir) {
             // The source file really exists here, so opening it is not what fails and the
             // expected PLK_BAD_PORT must come from the port. Its own subdirectory lets the test
             // tell it from a file the library created.
             std::filesystem::create_directory(dir + "/given");
             std::string path = dir + "/given/source.txt";
             std::FILE* f = std::fopen(path.c_str(), "wb");
             std::fputs("text", f);
             // Closed before the transfer starts, so the text is flushed to disk and this
             // descriptor does not disturb the count compared at the end.
             std::fclose(f);
             // Replaces the port 5 set by World. It has to precede the start, which takes no port
             // of its own.
             tlInit(-1, 1024, 0);
             tlStartTx(path.c_str(), 0, 0, 0);
         },
         text, PLK_BAD_PORT},
        {"dlSendTo null text",
         [](const std::string&) { ASSERT_EQ(dlSendTo(kDlrIdlePort, 0, nullptr), 1); },
         [] {
             // Steps the dialogue until the driver answers 0, ten times at most, and then reads
             // the slot's result. The text was null, but the operation itself was accepted, so it
             // ends with the ordinary result and not an error.
             for (int i = 0; i < 10 && dlDriver(kDlrIdlePort) != 0; ++i) {
             }
             return dlResult(kDlrIdlePort);
         },
         DL_RESULT_STARTED},
    };
}

class RefusedStartTest : public World, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, EndsWithItsCodeAndCreatesNothing) {
    const RefusedStart& c = GetParam();
    // Counted after SetUp and before the start, so the comparison below finds a descriptor that a
    // failed operation opened and did not close.
    int descriptors = testsupport::openHandleCount();
    c.start(dir_);
    EXPECT_EQ(c.runToEnd(), c.expected);
    // The two libraries mark "no file" differently: 0 in a BKT64 record, -1 in the TLN64 context.
    EXPECT_EQ(bkt::recordOf(kBktPort).fileHandle, 0);
    EXPECT_EQ(tln::context().fileHandle, -1);
    EXPECT_EQ(testsupport::openHandleCount(), descriptors);
    // Only what the case itself put under "given" may be there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        // Looks at the parent's name: given/source.txt passes, while a file directly in the test
        // directory fails. The directory "given" itself passes because directories are let
        // through.
        bool given = entry.path().parent_path().filename() == "given";
        EXPECT_TRUE(entry.is_directory() || given) << "created " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(UnusableNames, RefusedStartTest, ::testing::ValuesIn(refusedStarts()),
                         caseName<RefusedStart>);

}  // namespace
