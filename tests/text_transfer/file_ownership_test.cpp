// SPDX-License-Identifier: MIT
// The transfer file belongs to the context: every way a transfer can stop
// closes it exactly once, and a later abort must not close a descriptor that
// has been reused for something else.
#include <functional>

#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

// Pairs a way of stopping a transfer with one shared check. Each case drives the real driver on
// the scripted line: a helper starts a send or a capture and steps it until the context holds a
// file handle, then the case ends it by finishing, failing, cancelling, replacing or aborting. The
// test body counts descriptors before and after, so a case must not leave anything of its own
// open.
struct StopCase {
    const char* name;
    // Starts a transfer, runs it until its file is open, and stops it.
    std::function<void(TextTransferTest&, FaultingLine&)> run;
};

// Found by GoogleTest through the namespace of StopCase, so it has to stay beside the struct;
// without it a failure would print the raw bytes of the parameter.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class TlnFileOwnershipTest : public TextTransferTest,
                             public ::testing::WithParamInterface<StopCase> {};

TEST_P(TlnFileOwnershipTest, StoppedTransferLeavesNoDescriptorOpen) {
    int before = openDescriptors();
    GetParam().run(*this, *line_);
    // Both checks are needed: the count alone would miss a closed file whose number is still kept
    // in the context, and the handle alone would miss a file dropped without closing.
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
    EXPECT_EQ(openDescriptors(), before);

    // A descriptor opened now may reuse the old number; an abort must leave it be.
    int32_t unrelated = testsupport::openSpareHandle();
    ASSERT_GT(unrelated, 0);
    tlAbort();
    // Checked before the test closes the handle itself, since after that a wrong close by the
    // abort could no longer be told apart.
    EXPECT_TRUE(testsupport::fileHandleIsOpen(unrelated));
    platform::fileClose(unrelated);
    EXPECT_EQ(openDescriptors(), before);
}

// Runs the driver until the transfer's file is open.
void runUntilFileOpen() {
    // The bound of 10 calls turns a file that never opens into a failed assertion instead of an
    // endless loop. That assertion leaves only this helper; its callers carry on.
    for (int i = 0; i < 10 && tln::context().fileHandle == tln::kNoFile; ++i) tlDriver();
    ASSERT_NE(tln::context().fileHandle, tln::kNoFile);
}

void startSending(TextTransferTest& t, int32_t flowControl) {
    tlInit(kTestPort, 4096, flowControl);
    tlStartTx(t.writeFile("out.txt", std::string(200, 's')).c_str(), 0, 0, 0);
    runUntilFileOpen();
}

void startCapture(TextTransferTest& t) {
    tlInit(kTestPort, 4096, 0);
    tlStartRx(t.path("in.txt").c_str(), 26, 1, 1, 0);
    runUntilFileOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnFileOwnershipTest,
    ::testing::Values(StopCase{"NormalEndOfSending",
                               [](TextTransferTest& t, FaultingLine&) {
                                   startSending(t, 0);
                                   while (tlDriver() == 0) {
                                   }
                               }},
                      StopCase{"FailureWhileSending",
                               [](TextTransferTest& t, FaultingLine& line) {
                                   startSending(t, 0);
                                   // Armed only after the file is open, so the failure strikes
                                   // with a descriptor to release.
                                   line.failNext(testsupport::LineCall::PutChar, -9);
                                   while (tlDriver() == 0) {
                                   }
                                   EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -9);
                               }},
                      StopCase{"ReceiverCancelsWhilePaused",
                               [](TextTransferTest& t, FaultingLine& line) {
                                   startSending(t, 1);
                                   line.feed(std::string(1, kXoffChar));
                                   // The cancel character must arrive during the pause, so the
                                   // driver is stepped until it is in state 203 with flow state
                                   // 19; a fresh send starts with 17.
                                   while (tlGetParameter(TL_PARAM_STATE) != 203 ||
                                          tln::context().flowState != 19) {
                                       tlDriver();
                                   }
                                   line.feed(std::string(1, kCanChar));
                                   // The cancelling call still returns 0 although the state is
                                   // already back at 100, so the state is what shows the end here.
                                   EXPECT_EQ(tlDriver(), 0);
                                   EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
                               }},
                      StopCase{"StartTxReplacesASend",
                               [](TextTransferTest& t, FaultingLine&) {
                                   startSending(t, 0);
                                   // No file of this name is created, so the first file must be
                                   // released even though the second never opens.
                                   tlStartTx(t.path("none").c_str(), 0, 0, 0);
                                   tlDriver();  // fails to open the new one
                                   EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -701);
                               }},
                      StopCase{"StartRxReplacesACapture",
                               [](TextTransferTest& t, FaultingLine&) {
                                   startCapture(t);
                                   // No driver call follows, so the start call itself has to close
                                   // the first capture's file.
                                   tlStartRx(t.path("in2.txt").c_str(), 26, 1, 1, 0);
                               }},
                      StopCase{"InitReplacesACapture",
                               [](TextTransferTest& t, FaultingLine&) {
                                   startCapture(t);
                                   tlInit(kTestPort, 4096, 0);
                               }},
                      StopCase{"FailureWhileCapturing",
                               [](TextTransferTest& t, FaultingLine& line) {
                                   startCapture(t);
                                   line.feed("abc");
                                   line.failGetCharCall(2, -9);
                                   while (tlDriver() == 0) {
                                   }
                                   // The loop would also stop at a quiet end, which gives result
                                   // 0; -9 proves that the read failure ended the capture.
                                   EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -9);
                               }},
                      StopCase{"AbortDuringCapture",
                               [](TextTransferTest& t, FaultingLine&) {
                                   startCapture(t);
                                   // The test body aborts once more after this, which makes the
                                   // second abort run with no file held.
                                   tlAbort();
                               }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tlntest
