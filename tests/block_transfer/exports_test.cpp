// SPDX-License-Identifier: MIT
// The exports other than bkDriver: refusals, results and what they store.
#include <cstring>
#include <string>

#include "block_transfer/bkt64.h"
#include "platform/platform.h"
#include "tests/block_transfer/bkt_fixture.h"
#include "tests/support/test_files.h"

namespace bkttest {
namespace {

using bkt::settings;

// ---- Without acquired ports ------------------------------------------------

class NoPortsTest : public ::testing::Test {
  protected:
    // Settings are shared by the whole process and survive a release, so a value left by an
    // earlier test would change the results here.
    void SetUp() override { bkt::restoreDefaultSettings(); }
    void TearDown() override {
        // Lifting the allocation limit comes first, so that a test which stopped early cannot make
        // later allocations fail. A negative portRange.first marks that nothing is acquired, in
        // which case a release would just be refused.
        platform::failAllocationsAfter(-1);
        if (bkt::portRange.first >= 0) bkRelease();
        bkt::restoreDefaultSettings();
    }
};

TEST_F(NoPortsTest, OnlyVersionCodesSettingsAndDebugAnswer) {
    for (int32_t port : {-5, 0, 300}) {
        // The version is 0x405, the same digits as in the text "BKT 4.0.5 (1)", whose parentheses
        // hold the build number. These codes do not depend on a port, so -5 and 300 get the same
        // answer as 0.
        EXPECT_EQ(bkGetParameter(port, BK_GET_VERSION), 1029);
        EXPECT_EQ(bkGetParameter(port, BK_GET_BUILD), 1);
        EXPECT_EQ(bkGetParameter(port, BK_GET_ZERO), 0);
    }
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -316);
    EXPECT_EQ(bkGetParameter(-1, BK_GET_RESULT), -316);
    EXPECT_EQ(bkDriver(-1), -316);
    EXPECT_EQ(bkDriver(0), -316);
    EXPECT_EQ(bkAbort(0), -316);
    EXPECT_EQ(bkRelease(), -316);
    EXPECT_EQ(bkStartTx(0, "a", 0, 0), -316);
    EXPECT_EQ(bkStartRx(0, "a", 'C', 0), -316);
    EXPECT_EQ(bkSetString(0, ':', "dir"), -316);
    // The buffer starts with text to show that a refused bkGetMessage still leaves the caller an
    // empty string and not stale characters.
    char buffer[8] = "xyz";
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), -316);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(bkGetFileName(0, buffer, sizeof buffer), -316);
    // Settings belong to no port, so storing one works before any acquisition. The result is the
    // value stored.
    EXPECT_EQ(bkSetParameter(0, BK_SET_RETRY_FACTOR, 3), 3);
    EXPECT_EQ(settings.retryFactor, 3);
    EXPECT_EQ(bkDebug(2), 2);
}

TEST_F(NoPortsTest, AcquireRefusesBadRangesAndKeepsTheEarlierOne) {
    ASSERT_EQ(bkAcquire(2, 3), 0);
    struct Range {
        int32_t first, last;
    };
    // The ranges cover a negative start, a start past 255, a reversed pair, an end past 255 and a
    // negative end. Port 255 itself is valid, as the last acquisition of this test shows.
    for (Range r : {Range{-1, 3}, Range{256, 256}, Range{5, 4}, Range{0, 256}, Range{0, -1}}) {
        EXPECT_EQ(bkAcquire(r.first, r.last), -316) << r.first << ".." << r.last;
    }
    // A range has to be checked before the old records are freed. If a refused call dropped them
    // first, ports 2 and 3 would answer -316 like port 1, which was not acquired.
    EXPECT_EQ(bkGetParameter(2, BK_GET_STATE), 0);
    EXPECT_EQ(bkGetParameter(3, BK_GET_STATE), 0);
    EXPECT_EQ(bkGetParameter(1, BK_GET_STATE), -316);
    EXPECT_EQ(bkAcquire(255, 255), 0);
    EXPECT_EQ(bkGetParameter(255, BK_GET_STATE), 0);
}

TEST_F(NoPortsTest, FreshPortHoldsTheVersionTextOnce) {
    ASSERT_EQ(bkAcquire(0, 0), 0);
    char buffer[81];
    // The result counts the characters without the terminator. Reading takes the message out of
    // the queue, so the second call finds nothing, returns 0 and empties the buffer.
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "BKT 4.0.5 (1)");
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Before any start the file name is the empty text.
    std::strcpy(buffer, "junk");
    EXPECT_EQ(bkGetFileName(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// Acquiring again frees the earlier records and closes a file a transfer
// left open; the new range replaces the old one and gets fresh records.
TEST_F(NoPortsTest, AcquireAgainReplacesTheEarlierRecords) {
    ASSERT_EQ(bkAcquire(0, 3), 0);
    int fd = testsupport::openSpareHandle();
    // A fileHandle of 0 in a record stands for no open file, so a spare handle of 0 would not be
    // closed and the test would prove nothing.
    ASSERT_GT(fd, 0);
    bkt::recordOf(1).fileHandle = fd;
    bkt::recordOf(1).resultCode = -309;
    ASSERT_EQ(bkAcquire(1, 2), 0);
    EXPECT_FALSE(testsupport::fileHandleIsOpen(fd)) << "the left-open file was closed";
    // Ports 0 and 3 belonged to 0..3 but lie outside 1..2. Port 1 is in both ranges, and its
    // planted -309 must be gone because the record is new and not carried over.
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -316);
    EXPECT_EQ(bkGetParameter(3, BK_GET_RESULT), -316);
    EXPECT_EQ(bkGetParameter(1, BK_GET_RESULT), 0) << "a fresh record";
}

// A failed acquisition keeps nothing: neither the records of this call nor
// those of an earlier acquisition (the sanitizer build checks for leaks).
TEST_F(NoPortsTest, FailedAcquireLeavesNothingAcquired) {
    ASSERT_EQ(bkAcquire(0, 1), 0);
    // Allocation is made to run out partway through the request for five ports, so there are
    // records of the new range to undo as well as those of 0..1.
    platform::failAllocationsAfter(2);
    EXPECT_EQ(bkAcquire(0, 4), -319);
    platform::failAllocationsAfter(-1);
    for (int32_t port = 0; port <= 4; ++port) EXPECT_EQ(bkGetParameter(port, BK_GET_RESULT), -316);
    EXPECT_EQ(bkRelease(), -316);
    // The table entries must be cleared along with the records, or a later call could follow a
    // pointer to freed memory.
    EXPECT_EQ(bkt::portTable[0], nullptr);
    EXPECT_EQ(bkt::portTable[1], nullptr);
    // And the library is usable again.
    EXPECT_EQ(bkAcquire(0, 4), 0);
}

TEST_F(NoPortsTest, DebugKeepsTheTwoLowBits) {
    struct Case {
        int32_t level, expected;
    };
    // The stored level is the value's two low bits: 7 is binary 111 and gives 3, 4 is 100 and
    // gives 0, 6 is 110 and gives 2, and -1 has all bits set and gives 3.
    for (Case c : {Case{0, 0}, Case{3, 3}, Case{4, 0}, Case{7, 3}, Case{-1, 3}, Case{6, 2}}) {
        EXPECT_EQ(bkDebug(c.level), c.expected) << c.level;
        EXPECT_EQ(settings.debugLevel, c.expected);
    }
}

TEST_F(NoPortsTest, SetParameterResultsAndStoredSettings) {
    // Out-of-range factors are refused with -101 and not clamped, so the default of 2 is still in
    // place after both calls. The upper bound of 10 is accepted.
    EXPECT_EQ(bkSetParameter(0, BK_SET_RETRY_FACTOR, 0), -101);
    EXPECT_EQ(bkSetParameter(0, BK_SET_RETRY_FACTOR, 11), -101);
    EXPECT_EQ(settings.retryFactor, 2);
    EXPECT_EQ(bkSetParameter(0, BK_SET_RETRY_FACTOR, 10), 10);
    EXPECT_EQ(settings.retryFactor, 10);
    // The character is stored as a byte but returned as a signed one: 200 is 0xC8, and 200 - 256
    // is -56. A negative result is therefore not proof of an error for this code. Port 7 is not
    // acquired, which does not matter for a setting.
    EXPECT_EQ(bkSetParameter(7, BK_SET_PAD_CHAR, 200), -56);
    EXPECT_EQ(settings.padChar, 0xC8);
    // Bits above the low byte are dropped, so 0x141 becomes 0x41.
    EXPECT_EQ(bkSetParameter(0, BK_SET_PAD_CHAR, 0x141), 0x41);
    // The timeout is given and returned in seconds but kept in milliseconds, so 30 is stored as
    // 30000.
    EXPECT_EQ(bkSetParameter(0, BK_SET_STARTUP_TIMEOUT, 30), 30);
    EXPECT_EQ(settings.startupTimeout, 30000u);
    // Zero and negative units are replaced by the default of 1000 and the call returns that
    // replacement, not an error.
    EXPECT_EQ(bkSetParameter(0, BK_SET_TIME_UNIT, 0), 1000);
    EXPECT_EQ(bkSetParameter(0, BK_SET_TIME_UNIT, -5), 1000);
    EXPECT_EQ(bkSetParameter(0, BK_SET_TIME_UNIT, 500), 500);
    EXPECT_EQ(settings.timeUnit, 500u);
    // The low byte alone is kept: 256 becomes 0 and so turns the option off, and 300 given as the
    // ACK wait factor below becomes 300 - 256 = 44.
    EXPECT_EQ(bkSetParameter(0, BK_SET_SHORT_PACKET_NAK, 256), 0);
    EXPECT_EQ(settings.shortPacketNak, 0u);
    EXPECT_EQ(bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR, 300), 44);
    EXPECT_EQ(settings.ackWaitFactor, 44);
    EXPECT_EQ(bkSetParameter(0, BK_SET_RX_CHAR_FACTOR, 7), 7);
    EXPECT_EQ(settings.rxCharFactor, 7);
    EXPECT_EQ(bkSetParameter(0, 99, 1), -1);
    // Settings outlive the ports.
    ASSERT_EQ(bkAcquire(0, 0), 0);
    ASSERT_EQ(bkRelease(), 0);
    EXPECT_EQ(settings.timeUnit, 500u);
    EXPECT_EQ(settings.retryFactor, 10);
}

TEST(SettingsDefaults, AreTheDocumentedOnes) {
    // Tests in this process share the settings, so the defaults must be restored here for the
    // result not to depend on the order in which tests run.
    bkt::restoreDefaultSettings();
    EXPECT_EQ(settings.debugLevel, 0);
    EXPECT_EQ(settings.rxCharFactor, 5);
    EXPECT_EQ(settings.ackWaitFactor, 10);
    EXPECT_EQ(settings.retryFactor, 2);
    EXPECT_EQ(settings.padChar, 0x1A);
    EXPECT_EQ(settings.startupTimeout, 60000u);
    EXPECT_EQ(settings.timeUnit, 1000u);
    EXPECT_EQ(settings.shortPacketNak, 1u);
}

// ---- With ports 0..3 acquired ----------------------------------------------

using ExportsTest = BktTest;

TEST_F(ExportsTest, GetParameterReadsTheRecord) {
    bkt::PortTransfer& r = record();
    r.resultCode = -311;
    r.errorState = 213;
    r.packetNumber = 7;
    r.state = 0;
    r.fileSize = 5000;
    r.nakCount = 4;
    // Both characters have the high bit set to pin down the sign: codes 7 and 8 return them as
    // signed bytes, 0xFF as -1 and 0x80 as -128.
    r.lastRxChar = 0xFF;
    r.lastTxChar = 0x80;
    r.rxByteCount = 9;
    r.txByteCount = 10;
    r.driverCalls = 11;
    r.shortPackets = 14;
    r.packetsAcked = 15;
    struct Case {
        int32_t code, expected;
    };
    // Unknown codes such as 16 and -1 give -1, the same value that code 7 gives for a last
    // character of 0xFF. A caller cannot tell the two apart from the result alone.
    for (Case c : {Case{0, -311}, Case{1, 213}, Case{2, 7}, Case{3, 0}, Case{4, 5000}, Case{5, 4},
                   Case{6, 0}, Case{7, -1}, Case{8, -128}, Case{9, 9}, Case{10, 10}, Case{11, 11},
                   Case{12, 1029}, Case{13, 1}, Case{14, 14}, Case{15, 15}, Case{16, -1},
                   Case{1000, -1}, Case{-1, -1}}) {
        EXPECT_EQ(bkGetParameter(0, c.code), c.expected) << "code " << c.code;
    }
    // The port is checked before the code, so an unknown code on a port outside 0..3 gives -316
    // and not -1.
    EXPECT_EQ(bkGetParameter(4, 16), -316);
    EXPECT_EQ(bkGetParameter(4, -1), -316);
    r.filesDone = 3;
    r.filesBegun = 4;
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_DONE), 3);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_BEGUN), 4);
}

TEST_F(ExportsTest, StartsSetTheirFieldsAndKeepThePreviousOutcome) {
    bkt::PortTransfer& r = record();
    r.resultCode = -309;
    r.errorState = 213;
    r.nakCount = 3;
    r.shortPackets = 2;
    // Values other than zero are planted in fields a start must clear as well as in those it must
    // keep, so that either mistake shows.
    r.rxByteCount = r.txByteCount = r.driverCalls = r.packetsAcked = 99;
    r.holdUntil = r.deadline = 1234;
    r.pushedChar = 'x';
    line->setCts(true);

    EXPECT_EQ(bkStartTx(0, "a.txt", 1, 0x101), 1);
    EXPECT_EQ(bkGetParameter(0, BK_GET_STATE), 201);
    // These are the two byte counts, the driver calls and the acknowledged packets. The result,
    // error state, NAK count and short packets below keep their old values, so the previous
    // outcome can still be read after a start.
    for (int32_t code : {9, 10, 11, 15}) EXPECT_EQ(bkGetParameter(0, code), 0) << code;
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -309);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 213);
    EXPECT_EQ(bkGetParameter(0, BK_GET_NAK_COUNT), 3);
    EXPECT_EQ(bkGetParameter(0, BK_GET_SHORT_PACKETS), 2);
    EXPECT_EQ(r.batchFlag, 1);
    EXPECT_EQ(r.oneKflag, 1);
    EXPECT_EQ(r.ctsAtStart, 1);
    // -1 means that no character is held. A leftover 'x' would be served by getLineChar before
    // anything from the line and be taken for the new transfer's first input.
    EXPECT_EQ(r.pushedChar, -1);
    EXPECT_EQ(r.holdUntil, 0u);
    EXPECT_EQ(r.deadline, 0u);
    EXPECT_EQ(r.nextState, 0);

    // CTS changes between the two starts to show that ctsAtStart is sampled anew by the second
    // one.
    line->setCts(false);
    r.driverCalls = 5;
    EXPECT_EQ(bkStartRx(0, "b.bin", 'G', 0), 1);
    EXPECT_EQ(bkGetParameter(0, BK_GET_STATE), 300);
    EXPECT_EQ(bkGetParameter(0, BK_GET_DRIVER_CALLS), 0);
    EXPECT_EQ(r.ncgChar, 'G');
    EXPECT_EQ(r.ctsAtStart, 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -309);
    EXPECT_TRUE(line->written().empty()) << "a start sends nothing";
}

TEST_F(ExportsTest, StartRxNamesThatCountAsNone) {
    char buffer[200];
    // A null pointer, an empty text, a leading blank and the pattern "*.*" all mean that the
    // caller gives no name.
    for (const char* name : {static_cast<const char*>(nullptr), "", " x", "*.*"}) {
        ASSERT_EQ(bkStartRx(0, name, 'C', 1), 1);
        EXPECT_EQ(bkGetFileName(0, buffer, sizeof buffer), 0) << (name ? name : "(null)");
        EXPECT_STREQ(buffer, "");
    }
    std::string hundred(100, 'n');
    ASSERT_EQ(bkStartRx(0, hundred.c_str(), 'C', 0), 1);
    // The buffer has room for all 100 characters, so the cut to 64 happens when the start stores
    // the name and not when it is read back.
    EXPECT_EQ(bkGetFileName(0, buffer, sizeof buffer), 64);
    EXPECT_EQ(std::string(buffer), hundred.substr(0, 64));
}

TEST_F(ExportsTest, StartTxKeepsAtMost1023CharactersOfTheList) {
    std::string list(1500, 'f');
    ASSERT_EQ(bkStartTx(0, list.c_str(), 0, 1), 1);
    std::string buffer(2000, '\0');
    EXPECT_EQ(bkGetFileName(0, buffer.data(), 2000), 1023);
    EXPECT_EQ(buffer.c_str(), list.substr(0, 1023));
    // A null list is the empty text.
    ASSERT_EQ(bkStartTx(0, nullptr, 0, 1), 1);
    EXPECT_EQ(bkGetFileName(0, buffer.data(), 2000), 0);
}

TEST_F(ExportsTest, StartTextsAtLevelOneAndCutAtTheSlot) {
    ASSERT_EQ(bkStartTx(0, "a.txt", 1, 0), 1);
    EXPECT_TRUE(takeMessages(0).empty()) << "level 0 reports no start";
    bkDebug(1);
    // Message texts count ports from 1, so port 1 appears as COM2. The list of two names is
    // reported as it was given, not split.
    ASSERT_EQ(bkStartTx(1, "a.txt,b.txt", 1, 1), 1);
    ASSERT_EQ(bkStartRx(2, nullptr, 'C', 0), 1);
    std::string longName(200, 'L');
    ASSERT_EQ(bkStartTx(3, longName.c_str(), 0, 0), 1);
    EXPECT_EQ(takeMessages(1), std::vector<std::string>{
                                   "COM2:bkStartTx:FileName='a.txt,b.txt' OneKflag=1 BatchFlag=1"});
    EXPECT_EQ(takeMessages(2),
              std::vector<std::string>{"COM3:bkStartRx:FileName='' NCGchar=C BatchFlag=0"});
    std::vector<std::string> cut = takeMessages(3);
    ASSERT_EQ(cut.size(), 1u);
    // A message slot holds 80 characters. The prefix up to the opening quote takes 25 of them,
    // which leaves 55 for the name; the closing quote and the flags are lost.
    EXPECT_EQ(cut[0], "COM4:bkStartTx:FileName='" + std::string(80 - 25, 'L'));
    // The neighbouring slot is untouched by the cut text.
    EXPECT_EQ(record(3).messages[record(3).msgWrite][0], '\0');
}

TEST_F(ExportsTest, StartClosesAFileLeftOpen) {
    bkDebug(1);
    int fd = testsupport::openSpareHandle();
    ASSERT_GT(fd, 0);
    record().fileHandle = fd;
    ASSERT_EQ(bkStartRx(0, "x", 'C', 0), 1);
    // Resetting the handle matters as much as closing it: the system may hand the same number to
    // another file, which a second close would then hit.
    EXPECT_EQ(record().fileHandle, 0);
    EXPECT_FALSE(testsupport::fileHandleIsOpen(fd));
    // The start text comes before the close text, so the old file is closed after the new start
    // has been reported.
    EXPECT_EQ(takeMessages(0),
              (std::vector<std::string>{"COM1:bkStartRx:FileName='x' NCGchar=C BatchFlag=0",
                                        "COM1: 'File Close' returns 0"}));
}

TEST_F(ExportsTest, SetStringDirectoryAndOtherKinds) {
    const char sep = platform::directorySeparator();
    struct Case {
        const char* text;
        int32_t result;
        std::string directory;
    };
    std::string long130(130, 'd');
    // The result is the number of characters taken, without the added separator: "C:\DATA" gives
    // 7. A single character gets no separator, while "ab/" gets one although it already ends in a
    // slash. A text of 130 is cut to 126, which makes 127 characters with the separator.
    for (const Case& c :
         {Case{"C:\\DATA", 7, std::string("C:\\DATA") + sep}, Case{"A", 1, "A"}, Case{"", 0, ""},
          Case{nullptr, 0, ""}, Case{"ab/", 3, "ab/" + std::string(1, sep)},
          Case{long130.c_str(), 126, long130.substr(0, 126) + sep}}) {
        EXPECT_EQ(bkSetString(1, ':', c.text), c.result) << (c.text ? c.text : "(null)");
        EXPECT_EQ(std::string(record(1).directory), c.directory);
    }
    EXPECT_EQ(bkSetString(0, '?', "anything"), -1);
    EXPECT_EQ(bkSetString(4, ':', "x"), -316);
    EXPECT_EQ(bkSetString(-1, ':', "x"), -316);
}

TEST_F(ExportsTest, AbortEndsTheTransferQuietly) {
    bkt::PortTransfer& r = record();
    ASSERT_EQ(bkStartTx(0, "a.txt", 0, 0), 1);
    r.state = 213;
    r.fileHandle = testsupport::openSpareHandle();
    r.errorState = 205;
    // The queued text, the error state and the unread input below are all things an abort must
    // discard.
    BKT_REPORT(r, "waiting text");
    line->feed("junk");

    EXPECT_EQ(bkAbort(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -318);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_STATE), 0);
    EXPECT_EQ(r.fileHandle, 0);
    EXPECT_EQ(r.doneFlag, 1);
    EXPECT_TRUE(takeMessages(0).empty());
    EXPECT_TRUE(line->written().empty());
    // The input is flushed so that the rest of the aborted transfer is not read as the start of
    // the next one.
    EXPECT_EQ(line->count(testsupport::LineCall::RxFlush), 1);
    EXPECT_EQ(line->pendingIncoming(), 0u);

    // At level 1 only the file-close text remains.
    bkDebug(1);
    // The order inside bkAbort shows here: queued messages are dropped before the file is closed,
    // otherwise the close text would vanish with them.
    r.state = 205;
    r.fileHandle = testsupport::openSpareHandle();
    BKT_REPORT(r, "waiting text");
    EXPECT_EQ(bkAbort(0), 0);
    EXPECT_EQ(takeMessages(0), std::vector<std::string>{"COM1: 'File Close' returns 0"});
    EXPECT_EQ(bkAbort(9), -316);
}

TEST_F(ExportsTest, GetMessageSizes) {
    bkt::PortTransfer& r = record();
    char buffer[16];
    BKT_REPORT(r, "BKT 4.0.5 (1)");
    std::strcpy(buffer, "junk");
    // One byte has room for the terminator alone, so the result is 0 although a message was
    // waiting.
    EXPECT_EQ(bkGetMessage(0, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 0) << "size 1 consumed the message";

    BKT_REPORT(r, "BKT 4.0.5 (1)");
    EXPECT_EQ(bkGetMessage(0, buffer, 5), 4);
    EXPECT_STREQ(buffer, "BKT ");
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 0) << "the rest is lost";

    BKT_REPORT(r, "text");
    std::strcpy(buffer, "junk");
    EXPECT_EQ(bkGetMessage(0, buffer, 0), 0);
    EXPECT_STREQ(buffer, "junk") << "a size of 0 owns no byte";
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 0) << "but the message was consumed";

    BKT_REPORT(r, "text");
    // The null check comes before the message is taken, unlike the size check above, so the text
    // is still there for the next call.
    EXPECT_EQ(bkGetMessage(0, nullptr, 16), 0);
    EXPECT_EQ(bkGetMessage(0, buffer, sizeof buffer), 4) << "a null buffer consumes nothing";
    EXPECT_EQ(bkGetMessage(7, buffer, sizeof buffer), -316);
}

TEST_F(ExportsTest, GetFileNameSizes) {
    ASSERT_EQ(bkStartTx(0, "name.txt", 0, 0), 1);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // Unlike bkGetMessage, this call fills the whole size with characters and adds a terminator
    // when there is room left. Eight characters in a size of 8 leave the ninth byte as '#', so
    // callers must use the returned length.
    EXPECT_EQ(bkGetFileName(0, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 9), "name.txt#") << "no terminator";
    EXPECT_EQ(bkGetFileName(0, buffer, 4), 4);
    EXPECT_EQ(bkGetFileName(0, buffer, 0), 0);
    EXPECT_EQ(bkGetFileName(0, buffer, -3), 0);
    // The same name can be read again and again because reading does not consume it. A size of 9
    // is the smallest that also holds the terminator.
    EXPECT_EQ(bkGetFileName(0, buffer, 9), 8);
    EXPECT_STREQ(buffer, "name.txt");
    EXPECT_EQ(bkGetFileName(5, buffer, 9), -316);
}

TEST_F(ExportsTest, ReleaseFreesPortsClosesTheLogAndKeepsSettings) {
    bkDebug(2);
    std::string log = tempPath("release.log");
    ASSERT_GT(bkSetString(0, '=', log.c_str()), 0);
    int fd = testsupport::openSpareHandle();
    record(2).fileHandle = fd;
    // A release has to close the log as well as the file port 2 still holds, since freeing the
    // record would lose the only copy of that handle there.
    EXPECT_EQ(bkRelease(), 0);
    EXPECT_EQ(bkt::diagnosticLogHandle(), -1);
    EXPECT_FALSE(testsupport::fileHandleIsOpen(fd)) << "a file left open is not leaked";
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -316);
    EXPECT_EQ(bkRelease(), -316);
    EXPECT_EQ(settings.debugLevel, 2);
}

}  // namespace
}  // namespace bkttest
