// SPDX-License-Identifier: MIT
// The diagnostic log: its exact bytes, time stamps, and opening and closing.
#include <string>

#include "block_transfer/completion.h"
#include "block_transfer/reporting.h"
#include "tests/block_transfer/bkt_fixture.h"
#include "tests/support/test_files.h"

namespace bkttest {
namespace {

using DiagnosticLogTest = BktTest;

// Opens a log through bkSetString with '=', sends reports to it and compares the file's contents
// byte for byte. The virtual clock supplies the local time, which makes the stamps predictable.
// Reports go to the port's message ring as well as to the log, so losing the log must not lose the
// texts. The log handle is shared by all ports: opening another log replaces the current one, and
// -1 means that none is open.
TEST_F(DiagnosticLogTest, TimeStampPadsWithZeros) {
    struct Case {
        platform::LocalTime time;
        const char* stamp;
    };
    for (const Case& c :
         {Case{{9, 5, 3, 7}, "09:05:03.007 "}, Case{{14, 30, 0, 5}, "14:30:00.005 "},
          Case{{0, 0, 0, 0}, "00:00:00.000 "}, Case{{23, 59, 59, 999}, "23:59:59.999 "}}) {
        clock.setLocalTime(c.time);
        // The stamp takes 13 characters including its trailing space, plus the terminating zero.
        char buffer[14];
        bkt::formatTimeStamp(buffer);
        EXPECT_STREQ(buffer, c.stamp);
    }
}

TEST_F(DiagnosticLogTest, ExactBytesOfAFailure) {
    std::string path = tempPath("fail.log");
    ASSERT_GT(bkSetString(3, '=', path.c_str()), 0);
    clock.setLocalTime({14, 30, 0, 5});
    record().state = 207;
    line->setTxQueReport(2);
    bkt::finishTransfer(0, -313);
    bkt::closeDiagnosticLog();
    // The first line has no stamp and ends in a bare newline. Each report gets a stamp and "\r\n"
    // added, so a text that already ends in a newline shows "\n\r\n".
    EXPECT_EQ(
        readFile(path),
        "DebugLevel = 0\n"
        "14:30:00.005 COM1: Error -313\n\r\n"
        "14:30:00.005 RxQue=0 TxQue=2\n\r\n"
        "14:30:00.005 !COM1: Error -313 (Timed out awaiting incoming character) @ State=207\r\n");
    // The ring got the same texts.
    EXPECT_EQ(takeMessages(0).size(), 3u);
}

TEST_F(DiagnosticLogTest, FirstLineCarriesTheLevelAndVersionTextNeedsLevelOne) {
    // The level must be set before the log is opened, as the first line records it at that moment;
    // lowering it to 0 later leaves "DebugLevel = 2" in place.
    bkDebug(2);
    std::string path = tempPath("level.log");
    ASSERT_GT(bkSetString(0, '=', path.c_str()), 0);
    clock.setLocalTime({9, 5, 3, 7});
    ASSERT_EQ(bkAcquire(0, 1), 0);
    bkDebug(0);
    ASSERT_EQ(bkAcquire(0, 1), 0);
    bkt::closeDiagnosticLog();
    EXPECT_EQ(readFile(path),
              "DebugLevel = 2\n"
              "09:05:03.007 BKT 4.0.5 (1)\r\n"
              "09:05:03.007 BKT 4.0.5 (1)\r\n");
}

TEST_F(DiagnosticLogTest, OpeningAgainClosesTheEarlierLogAndEmptiesTheFile) {
    // The old content is there to show that opening a log truncates an existing file rather than
    // appending to it.
    std::string first = writeTempFile("first.log", "old content");
    std::string second = tempPath("second.log");
    int32_t h1 = bkSetString(0, '=', first.c_str());
    ASSERT_GT(h1, 0);
    EXPECT_EQ(readFile(first), "DebugLevel = 0\n") << "created anew";
    int32_t h2 = bkSetString(0, '=', second.c_str());
    ASSERT_GT(h2, 0);
    // The system may give the second log the number just freed by the first. The old handle can be
    // tested as closed only when the numbers differ.
    if (h1 != h2) {
        EXPECT_FALSE(testsupport::fileHandleIsOpen(h1)) << "the earlier log was closed";
    }
    BKT_REPORT(record(), "one line");
    bkt::closeDiagnosticLog();
    EXPECT_EQ(readFile(first), "DebugLevel = 0\n");
    EXPECT_EQ(readFile(second), "DebugLevel = 0\n12:00:00.000 one line\r\n");
}

TEST_F(DiagnosticLogTest, UncreatableLogLeavesNoneOpenAndTextsStillReachTheRing) {
    std::string good = tempPath("good.log");
    ASSERT_GT(bkSetString(0, '=', good.c_str()), 0);
    // A failed open still closes the earlier log, so later reports do not end up in good.log.
    EXPECT_EQ(bkSetString(0, '=', "/nonexistent-dir/x.log"), -1);
    EXPECT_EQ(bkt::diagnosticLogHandle(), -1);
    // A null path is answered like a path that cannot be created.
    EXPECT_EQ(bkSetString(0, '=', nullptr), -1);
    BKT_REPORT(record(), "still here");
    EXPECT_EQ(takeMessages(0), std::vector<std::string>{"still here"});
    EXPECT_EQ(readFile(good), "DebugLevel = 0\n") << "nothing after the log was replaced";
    bkt::closeDiagnosticLog();  // with none open: nothing happens
    // Writing with no log open is ignored and does not open one.
    bkt::writeLogLine("nowhere");
    EXPECT_EQ(bkt::diagnosticLogHandle(), -1);
}

}  // namespace
}  // namespace bkttest
