// SPDX-License-Identifier: MIT
// The sending states: chunks, pieces, pacing, flow control by the receiver,
// the end character and the failures on the way.
#include <functional>

#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

using testsupport::LineCall;

class TlnSendingTest : public TextTransferTest {
  protected:
    explicit TlnSendingTest(uint32_t startTick = 1000) : TextTransferTest(startTick) {}

    std::string patterned(std::size_t size) const {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('A' + i % 26));
        return text;
    }

    // Starts sending `content` with flow control on and runs it into state 204.
    void startWithFlowControl(const std::string& content, int32_t endChar = 0) {
        tlInit(kPort, 4096, 1);
        tlStartTx(writeFile("out.txt", content).c_str(), 0, endChar, 0);
        EXPECT_EQ(statesOf({step(), step(), step()}), (std::vector<int32_t>{200, 202, 203}));
        ASSERT_EQ(tlGetParameter(TL_PARAM_STATE), 204);
    }
};

TEST_F(TlnSendingTest, HundredByteFileRunsThroughFourChunks) {
    tlInit(kPort, 4096, 0);
    std::string content = patterned(100);
    line_->feed("stale");  // dropped by the flush before the first character
    EXPECT_EQ(tlStartTx(writeFile("out.txt", content).c_str(), 0, 0, 0), 0);
    std::vector<Step> steps = runToEnd();
    std::vector<Step> expected;
    for (int32_t s : {200, 202, 204, 205, 204, 205, 204, 205, 204, 202, 206}) {
        expected.push_back({s, 0});
    }
    expected.push_back({100, 1});
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(line_->transcript(), "<RXFLUSH>" + content);
    EXPECT_EQ(line_->pendingIncoming(), 0u);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"/// 100 bytes transmitted"});
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 100);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
    // Without flow control nothing is read from the line while sending.
    EXPECT_EQ(line_->count(LineCall::GetChar), 0);
}

// The counters of a long send wrap at their limit instead of overflowing.
TEST_F(TlnSendingTest, CountersWrapAtTheirLimit) {
    tlInit(kPort, 4096, 0);
    tlStartTx(writeFile("wrap.txt", "a\nb").c_str(), 0, 0, 0);
    EXPECT_EQ(step(), (Step{200, 0}));
    ctx().byteCount = INT32_MAX;
    ctx().lineCount = INT32_MAX;
    runToEnd();
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), INT32_MIN + 2);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), INT32_MIN);
}

TEST_F(TlnSendingTest, EmptyFileSendsOnlyTheEndCharacter) {
    tlInit(kPort, 4096, 0);
    tlStartTx(writeFile("empty.txt", "").c_str(), 0, 26, 1);
    EXPECT_EQ(statesOf(runToEnd()), (std::vector<int32_t>{200, 202, 206, 100}));
    EXPECT_EQ(line_->written(), "\x1a");
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"", "/// 0 bytes transmitted"}));
}

TEST_F(TlnSendingTest, TextWithEchoQueuesItsLinesBeforeTheCount) {
    tlInit(kPort, 4096, 0);
    tlStartTx(writeFile("echo.txt", "ab\r\ncd").c_str(), 0, 0, 1);
    runToEnd();
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"ab", "cd", "/// 6 bytes transmitted"}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 1);
    EXPECT_EQ(line_->written(), "ab\r\ncd");
}

TEST_F(TlnSendingTest, FileOfSeveralPiecesGoesOutWhole) {
    tlInit(kPort, 4096, 0);
    std::string content = patterned(5000) + "\n\n";
    tlStartTx(writeFile("big.txt", content).c_str(), 0, 4, 0);
    std::vector<Step> steps = runToEnd();
    EXPECT_EQ(line_->written(), content + "\x04");
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 5002);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 2);
    // One read per piece of 1024 and the one that finds the end.
    int reads = 0;
    for (const Step& s : steps) reads += s.state == 202;
    EXPECT_EQ(reads, 5 + 1);
}

// Pacing: pace 10 costs 320 ms after each chunk but the one that empties a
// piece. Run from an ordinary tick and from one just before the 32-bit wrap.
class TlnPacingTest : public TlnSendingTest, public ::testing::WithParamInterface<uint32_t> {
  protected:
    TlnPacingTest() : TlnSendingTest(GetParam()) {}
};

TEST_P(TlnPacingTest, KilobyteFileWithPaceTenPausesThirtyOneTimes) {
    tlInit(kPort, 4096, 0);
    EXPECT_EQ(tlStartTx(writeFile("k.txt", patterned(1024)).c_str(), 10, 0, 0), 320);
    std::vector<uint32_t> pauses;
    uint32_t pauseStart = 0;
    bool inPause = false;
    for (int i = 0; i < 100000; ++i) {
        int32_t before = tlGetParameter(TL_PARAM_STATE);
        uint32_t now = clock_.tick();
        if (tlDriver() == 1) break;
        int32_t after = tlGetParameter(TL_PARAM_STATE);
        if (after == 205 && before != 205) {
            inPause = true;
            pauseStart = now;
        }
        if (inPause && after != 205) {
            inPause = false;
            pauses.push_back(now - pauseStart);
        }
        clock_.advance(1);
    }
    EXPECT_EQ(pauses, std::vector<uint32_t>(31, 320));
    EXPECT_EQ(line_->written(), patterned(1024));
}

INSTANTIATE_TEST_SUITE_P(StartTicks, TlnPacingTest, ::testing::Values(1000u, 0xFFFFF000u));

TEST_F(TlnSendingTest, XoffAtTheEndOfAChunkHoldsUntilXon) {
    std::string content = patterned(100);
    startWithFlowControl(content, 26);
    line_->feed(std::string(1, kXoffChar));
    EXPECT_EQ(step(), (Step{204, 0}));  // chunk out, XOFF read after it
    EXPECT_EQ(ctx().flowState, 19);
    EXPECT_EQ(step(), (Step{205, 0}));  // the pause runs first
    EXPECT_EQ(step(), (Step{203, 0}));  // nothing yet
    line_->feed("xy");
    EXPECT_EQ(step(), (Step{203, 0}));  // 'x' dropped
    EXPECT_EQ(step(), (Step{203, 0}));  // 'y' dropped
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 203);
    EXPECT_EQ(line_->written(), content.substr(0, 32));
    line_->feed(std::string(1, kXonChar));
    EXPECT_EQ(step(), (Step{203, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 204);
    runToEnd();
    EXPECT_EQ(line_->written(), content + "\x1a");
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"/// 100 bytes transmitted"});
}

TEST_F(TlnSendingTest, XoffHoldsUpToItsLimitFromTheLastXoff) {
    std::string content = patterned(100);
    startWithFlowControl(content, 26);
    line_->feed(std::string(1, kXoffChar));
    step();  // 204: the chunk, then the XOFF
    step();  // 205
    clock_.advance(TL_XOFF_HOLD_LIMIT_MS - 1);
    EXPECT_EQ(step(), (Step{203, 0}));  // held, within the limit
    // A repeated XOFF starts the hold again; other characters do not.
    line_->feed(std::string(1, kXoffChar) + "z");
    EXPECT_EQ(step(), (Step{203, 0}));
    clock_.advance(TL_XOFF_HOLD_LIMIT_MS - 1);
    EXPECT_EQ(step(), (Step{203, 0}));  // 'z' dropped
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 203);
    clock_.advance(1);
    EXPECT_EQ(step(), (Step{203, 1}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), TL_ERR_XOFF_HELD);
    EXPECT_EQ(line_->written(), content.substr(0, 32) + kSixCans);
}

TEST_F(TlnSendingTest, CanWhilePausedEndsWithoutResultCountTextOrEndCharacter) {
    startWithFlowControl(patterned(100), 26);
    line_->feed(std::string(1, kXoffChar));
    step();  // 204
    step();  // 205
    line_->feed("q" + std::string(1, kCanChar));
    EXPECT_EQ(step(), (Step{203, 0}));
    EXPECT_EQ(step(), (Step{203, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
    EXPECT_EQ(step(), (Step{100, 1}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 32);
    EXPECT_EQ(line_->written(), patterned(32));
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);  // the file is closed with the cancel
}

TEST_F(TlnSendingTest, CanDuringAChunkIsDropped) {
    std::string content = patterned(70);
    startWithFlowControl(content);
    line_->feed(std::string(1, kCanChar));
    runToEnd();
    EXPECT_EQ(line_->written(), content);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"/// 70 bytes transmitted"});
}

TEST_F(TlnSendingTest, XoffAfterTheLastChunkHoldsNothingBack) {
    startWithFlowControl(patterned(32), 26);
    line_->feed(std::string(1, kXoffChar));
    EXPECT_EQ(statesOf(runToEnd()), (std::vector<int32_t>{204, 202, 206, 100}));
    EXPECT_EQ(line_->written(), patterned(32) + "\x1a");
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
}

// Failures: the code, the state recorded, the text, six CANs and a flush,
// and the file closed.
struct SendFailure {
    const char* name;
    std::function<std::string(TlnSendingTest&, FaultingLine&)> setUp;  // file to send
    int32_t flowControl;
    int32_t code;
    int32_t failingStep;  // the state in which the failing call began
    int32_t errorState;
    const char* text;
    int32_t bytes;
    uint32_t advanceMs = 0;  // the clock's step after each driver call
};

void PrintTo(const SendFailure& c, std::ostream* os) {
    *os << c.name;
}

class TlnSendFailureTest : public TlnSendingTest,
                           public ::testing::WithParamInterface<SendFailure> {};

TEST_P(TlnSendFailureTest, FailsCleanly) {
    const SendFailure& c = GetParam();
    int descriptors = openDescriptors();
    tlInit(kPort, 4096, c.flowControl);
    tlStartTx(c.setUp(*this, *line_).c_str(), 0, 26, 0);
    std::vector<Step> steps = runToEnd(c.advanceMs);
    EXPECT_EQ(steps.back().state, c.failingStep);
    EXPECT_EQ(steps.back().result, 1);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), c.code);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), c.errorState);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), c.bytes);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{c.text});
    std::string written = line_->transcript();
    ASSERT_GE(written.size(), kSixCans.size() + 9);
    EXPECT_EQ(written.substr(written.size() - kSixCans.size() - 9), kSixCans + "<RXFLUSH>");
    EXPECT_EQ(written.find('\x1a'), std::string::npos);  // no end character after a failure
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(step(), (Step{100, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnSendFailureTest,
    ::testing::Values(SendFailure{"MissingFile",
                                  [](TlnSendingTest& t, FaultingLine&) { return t.path("none"); },
                                  0, -701, 200, 200, "tlDriver: Cannot open file", 0},
                      // A directory is no file to send, whatever the platform.
                      SendFailure{"Directory",
                                  [](TlnSendingTest& t, FaultingLine&) { return t.path(""); }, 0,
                                  -701, 200, 200, "tlDriver: Cannot open file", 0},
                      SendFailure{"PutCharFails",
                                  [](TlnSendingTest& t, FaultingLine& line) {
                                      // The 41st character is refused: the first chunk and 8 more
                                      // went out.
                                      line.failPutCharCall(41, -9);
                                      return t.writeFile("f", std::string(100, 'x'));
                                  },
                                  0, -9, 204, 204, "tlDriver: Error=-9 (State=204)", 40},
                      SendFailure{"GetCharFailsAfterAChunk",
                                  [](TlnSendingTest& t, FaultingLine& line) {
                                      line.failGetCharCall(1, -3);
                                      return t.writeFile("f", std::string(100, 'x'));
                                  },
                                  1, -3, 204, 205, "tlDriver: Error=-3 (State=204)", 32},
                      SendFailure{"GetCharFailsAfterThePiece",
                                  [](TlnSendingTest& t, FaultingLine& line) {
                                      line.failGetCharCall(1, -3);
                                      return t.writeFile("f", std::string(20, 'x'));
                                  },
                                  1, -3, 204, 202, "tlDriver: Error=-3 (State=204)", 20},
                      // An XOFF (readable once the open's flush at tick 1000 is
                      // done), then silence: the hold ends at its limit.
                      SendFailure{"XoffWithoutXon",
                                  [](TlnSendingTest& t, FaultingLine& line) {
                                      line.feedAt(1001, std::string(1, kXoffChar));
                                      return t.writeFile("f", std::string(100, 'x'));
                                  },
                                  1, TL_ERR_XOFF_HELD, 203, 203,
                                  "tlDriver: No XON within 60 s of XOFF", 32, 1000}),
    [](const ::testing::TestParamInfo<SendFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace tlntest
