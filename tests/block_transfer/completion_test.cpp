// SPDX-License-Identifier: MIT
// finishTransfer, closeTransferFile, the error texts and the message ring.
#include "block_transfer/completion.h"

#include <string>
#include <vector>

#include "tests/block_transfer/bkt_fixture.h"
#include "tests/support/test_files.h"

namespace bkttest {
namespace {

using Texts = std::vector<std::string>;
using testsupport::LineCall;

using CompletionTest = BktTest;

// Calls finishTransfer and closeTransferFile directly on a port record whose fields are preset as
// if a transfer were under way, then compares the record, the waiting messages and the traffic on
// the line. Port 0 is used where the line matters, because the fixture scripts only that one;
// other ports serve for record and message checks. Success leaves errorState alone, while a
// failure moves the old state into it. Reading the messages empties the ring, so each later
// comparison sees only new texts.
TEST_F(CompletionTest, SuccessReportsOnlyAtLevelOne) {
    bkt::PortTransfer& r = record(2);
    r.state = 207;
    r.errorState = 205;
    EXPECT_EQ(bkt::finishTransfer(2, 0), 0);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.resultCode, 0);
    EXPECT_EQ(r.errorState, 205);
    EXPECT_EQ(r.doneFlag, 1);
    EXPECT_TRUE(takeMessages(2).empty());

    // At level 1 the same successful finish leaves one text, in which port 2 appears as COM3.
    bkDebug(1);
    r.state = 207;
    EXPECT_EQ(bkt::finishTransfer(2, 0), 0);
    EXPECT_EQ(takeMessages(2), Texts{"COM3: Success!"});
}

// One failing finish: the code and record fields going in, then the expected cancel and text.
// Whether a cancel is sent depends on both count and code: with -311 a txByteCount of 1024 cancels
// and 3 does not, while -3 does not cancel even at 5000.
struct FailureCase {
    int32_t code;
    int32_t state;
    int32_t txByteCount;
    bool cancels;
    const char* textLine;  // nullptr: the code has no text
};

class FinishFailureTest : public BktTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FinishFailureTest, TextsCancelAndState) {
    const FailureCase& c = GetParam();
    bkt::PortTransfer& r = record();
    r.state = c.state;
    r.txByteCount = c.txByteCount;
    // Different counts for the two queues, 7 to send and 3 received, would expose a swap in the
    // queue text.
    line->setTxQueReport(7);
    line->feed("abc");

    EXPECT_EQ(bkt::finishTransfer(0, c.code), c.code);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.resultCode, c.code);
    EXPECT_EQ(r.errorState, c.state);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), c.code);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), c.state);

    // These two texts carry their own newline and are expected without raising the debug level;
    // the text line that may follow has no newline.
    Texts expected{"COM1: Error " + std::to_string(c.code) + "\n", "RxQue=3 TxQue=7\n"};
    if (c.textLine != nullptr) expected.emplace_back(c.textLine);
    EXPECT_EQ(takeMessages(0), expected);
    // The flush comes before the three 0x18 bytes; in the other order it could discard the cancel
    // sequence itself.
    EXPECT_EQ(line->transcript(), c.cancels ? "<TXFLUSH>\x18\x18\x18" : "");
    EXPECT_EQ(r.lastTxChar, 0) << "the cancel sequence does not touch lastTxChar";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FinishFailureTest,
    ::testing::Values(
        FailureCase{-302, 202, 0, false, "!COM1: Error -302 (Cannot open file) @ State=202"},
        FailureCase{-311, 213, 1024, true, "!COM1: Error -311 (Retry limit exceeded) @ State=213"},
        FailureCase{-311, 213, 3, false, "!COM1: Error -311 (Retry limit exceeded) @ State=213"},
        FailureCase{-103, 209, 4, true, "!COM1: PLK Error -103 (Win32Error) @ State=209"},
        FailureCase{-105, 211, 2048, true, "!COM1: PLK Error -105 (Buffers) @ State=211"},
        FailureCase{-3, 212, 5000, false, "!COM1: Port Error -3 (Port not open) @ State=212"},
        FailureCase{-9, 209, 0, false, "!COM1: Port Error -9 (I/O Error) @ State=209"},
        FailureCase{-312, 310, 0, false, "!COM1: Error -312 (Bad packet number) @ State=310"},
        FailureCase{-320, 308, 0, false, "!COM1: Error -320 (Short packet) @ State=308"},
        FailureCase{-10, 205, 4, false, nullptr}, FailureCase{-104, 205, 4, true, nullptr},
        FailureCase{-150, 205, 4, true, nullptr}, FailureCase{-321, 205, 4, true, nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // The code is negated because a minus sign is not allowed in a test name. The byte count
        // keeps the two -311 cases apart, as code311_tx1024 and code311_tx3.
        return "code" + std::to_string(-info.param.code) + "_tx" +
               std::to_string(info.param.txByteCount);
    });

// The queues are asked transmit first; the file is closed before the text
// line, so its text comes between the queue text and the text line.
TEST_F(CompletionTest, FailureOrderOfCallsAndTexts) {
    bkDebug(1);
    bkt::PortTransfer& r = record();
    r.state = 213;
    r.txByteCount = 1024;
    // A real open handle lets the close return 0. It must be above 0, since 0 in the record means
    // that no file is open.
    r.fileHandle = testsupport::openSpareHandle();
    ASSERT_GT(r.fileHandle, 0);
    bkt::finishTransfer(0, -311);
    EXPECT_EQ(r.fileHandle, 0);
    EXPECT_EQ(takeMessages(0),
              (Texts{"COM1: Error -311\n", "RxQue=0 TxQue=0\n", "COM1: 'File Close' returns 0",
                     "!COM1: Error -311 (Retry limit exceeded) @ State=213"}));
    std::vector<LineCall> calls;
    // Only the kind of each call is kept. Both queue queries precede the flush, so the reported
    // counts describe the line before anything is discarded.
    for (const auto& e : line->events()) calls.push_back(e.call);
    EXPECT_EQ(calls,
              (std::vector<LineCall>{LineCall::TxQue, LineCall::RxQue, LineCall::TxFlush,
                                     LineCall::PutChar, LineCall::PutChar, LineCall::PutChar}));
}

TEST_F(CompletionTest, CloseTransferFile) {
    bkDebug(1);
    bkt::closeTransferFile(0);
    EXPECT_TRUE(takeMessages(0).empty()) << "no file, no text";
    // The handle is cleared even when the close fails, so a later call finds no file and does not
    // try again.
    record().fileHandle = 1000;  // not an open descriptor: the close fails
    bkt::closeTransferFile(0);
    EXPECT_EQ(record().fileHandle, 0);
    EXPECT_EQ(takeMessages(0), Texts{"COM1: 'File Close' returns -1"});
}

// The known codes lie in separate ranges, and a code outside them gives a null pointer, which a
// caller must check before printing. The codes in the loop include neighbours of the ranges, such
// as -10, -99 and -321, and the gap at -104. By contrast, -300 does have a text, "Unknown error".
TEST(ErrorTexts, TablesAndGaps) {
    EXPECT_STREQ(bkt::errorText(-300), "Unknown error");
    EXPECT_STREQ(bkt::errorText(-304), "Expected startup character (NAK or 'C') not received");
    EXPECT_STREQ(bkt::errorText(-320), "Short packet");
    EXPECT_STREQ(bkt::errorText(-100), "No data");
    EXPECT_STREQ(bkt::errorText(-107), "Timeout");
    EXPECT_STREQ(bkt::errorText(-1), "Bad port ID");
    EXPECT_STREQ(bkt::errorText(-7), "unsigned char size");
    for (int32_t code : {0, -10, -99, -104, -108, -299, -321, -100000}) {
        EXPECT_EQ(bkt::errorText(code), nullptr) << code;
    }
}

// With no fetch in between, n texts leave the last n % 20 to fetch.
TEST_F(CompletionTest, MessageRingWrapsAndLoses) {
    struct Case {
        int written;
        int first;  // number of the oldest text left
        int left;
    };
    // For example, 45 texts leave 45 % 20 = 5, numbers 41 to 45, while exactly 20 leave the ring
    // looking empty and all are lost. takeMessages drains the ring after each case, so the next
    // one starts empty.
    for (Case c :
         {Case{1, 1, 1}, Case{19, 1, 19}, Case{20, 0, 0}, Case{21, 21, 1}, Case{45, 41, 5}}) {
        bkt::PortTransfer& r = record(1);
        for (int i = 1; i <= c.written; ++i) BKT_REPORT(r, "text %d", i);
        Texts expected;
        for (int i = 0; i < c.left; ++i) expected.push_back("text " + std::to_string(c.first + i));
        EXPECT_EQ(takeMessages(1), expected) << c.written << " written";
    }
}

}  // namespace
}  // namespace bkttest
