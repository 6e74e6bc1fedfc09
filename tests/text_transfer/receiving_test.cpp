// SPDX-License-Identifier: MIT
// The capturing states: the end character, a cancel by the sender, the
// first-character and quiet time-outs, flow control by the fill of the
// receive queue, and the failures on the way.
#include <functional>

#include "platform/platform.h"
#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

using testsupport::LineCall;

// Characters fed for a tick after now survive the flush that starts a capture.
uint32_t clockNow() {
    return platform::tickCount();
}

class TlnReceivingTest : public TextTransferTest {
  protected:
    explicit TlnReceivingTest(uint32_t startTick = 1000) : TextTransferTest(startTick) {}

    // Starts a capture into "in.txt" and runs it into state 302.
    std::string startCapture(int32_t endChar, int32_t firstWait = 5, int32_t quiet = 3,
                             int32_t echo = 0) {
        std::string file = path("in.txt");
        tlStartRx(file.c_str(), endChar, firstWait, quiet, echo);
        EXPECT_EQ(step(), (Step{300, 0}));
        EXPECT_EQ(step(), (Step{301, 0}));
        EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 302);
        return file;
    }
};

TEST_F(TlnReceivingTest, EndCharacterInsideABurstEndsTheCaptureAndLeavesTheRest) {
    tlInit(kPort, 4096, 0);
    line_->feed("stale");  // dropped by the flush at the start
    ctx().lineCount = 5;
    std::string file = startCapture(26);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 0);
    line_->feed("abc\x1axyz");
    EXPECT_EQ(step(), (Step{302, 0}));
    EXPECT_EQ(step(), (Step{303, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 305);
    EXPECT_EQ(readFile(file), "");  // nothing written yet
    EXPECT_EQ(step(), (Step{305, 0}));
    EXPECT_EQ(step(), (Step{100, 1}));
    EXPECT_EQ(readFile(file), "abc");
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"/// 3 bytes received"});
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 3);
    EXPECT_EQ(line_->pendingIncoming(), 3u);  // "xyz" stays queued
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
    EXPECT_EQ(line_->transcript(), "<RXFLUSH>");  // nothing sent without flow control
}

// What ends a capture, as data: the characters fed, the end character, what
// lands in the file and the messages.
struct CaptureEnd {
    const char* name;
    std::string incoming;
    int32_t endChar;
    std::string file;
    std::vector<std::string> messages;
};

void PrintTo(const CaptureEnd& c, std::ostream* os) {
    *os << c.name;
}

class TlnCaptureEndTest : public TlnReceivingTest,
                          public ::testing::WithParamInterface<CaptureEnd> {};

TEST_P(TlnCaptureEndTest, EndsAsExpected) {
    const CaptureEnd& c = GetParam();
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(c.endChar);
    line_->feed(c.incoming);
    std::vector<Step> steps = runToEnd();
    EXPECT_EQ(steps.size(), 4u);  // no quiet time needed: the line ended it
    EXPECT_EQ(readFile(file), c.file);
    EXPECT_EQ(takeMessages(), c.messages);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), static_cast<int32_t>(c.file.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnCaptureEndTest,
    ::testing::Values(
        CaptureEnd{"NulEndsWithEndCharacterZero",
                   std::string("ab\0cd", 5),
                   0,
                   "ab",
                   {"/// 2 bytes received"}},
        CaptureEnd{"CanFirstLeavesTheFileEmpty",
                   "\x18more",
                   26,
                   "",
                   {"Cancelled by sender", "/// 0 bytes received"}},
        CaptureEnd{"CanAfterTextKeepsTheText",
                   "one\r\ntwo\x18",
                   26,
                   "one\r\ntwo",
                   {"Cancelled by sender", "/// 8 bytes received"}},
        CaptureEnd{
            "CanAsEndCharacterQueuesNoCancelText", "xy\x18", 24, "xy", {"/// 2 bytes received"}},
        CaptureEnd{"HighEndCharacterComparesAsEightBits",
                   "ab\xff",
                   0x1ff,
                   "ab",
                   {"/// 2 bytes received"}}),
    [](const ::testing::TestParamInfo<CaptureEnd>& info) { return info.param.name; });

TEST_F(TlnReceivingTest, EchoedCaptureQueuesTheLastLineAfterTheCount) {
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(26, 5, 1, 1);
    line_->feed("ab\r\ncd");
    runToEnd(10);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"ab", "/// 6 bytes received", "cd"}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 1);
    EXPECT_EQ(readFile(file), "ab\r\ncd");
}

// Time-outs, from an ordinary tick and from just before the 32-bit wrap.
class TlnCaptureTimeTest : public TlnReceivingTest, public ::testing::WithParamInterface<uint32_t> {
  protected:
    TlnCaptureTimeTest() : TlnReceivingTest(GetParam()) {}
};

TEST_P(TlnCaptureTimeTest, NoFirstCharacterEndsAfterTheWait) {
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(26, 2, 1, 1);
    uint32_t created = clock_.tick();
    clock_.set(created + 2000);  // not yet: the wait must be passed
    EXPECT_EQ(step(), (Step{302, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 302);
    clock_.set(created + 2001);
    EXPECT_EQ(step(), (Step{302, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 305);
    EXPECT_EQ(step(), (Step{305, 0}));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"/// 0 bytes received", ""}));
}

TEST_P(TlnCaptureTimeTest, QuietTimeCountsFromTheLastWrite) {
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(26, 2, 3);
    uint32_t start = clock_.tick();
    line_->feedAt(start + 500, "hello");
    line_->feedAt(start + 2500, " world");
    std::vector<Step> steps;
    uint32_t ended = 0;
    for (uint32_t ms = 0; ms < 20000 && tlGetParameter(TL_PARAM_STATE) != 305; ++ms) {
        clock_.set(start + ms);
        step();
        ended = ms;
    }
    // " world" arrived at 2500 and was written at 2501; quiet only once more
    // than 3000 ms have passed since.
    EXPECT_EQ(ended, 2501u + 3001u);
    runToEnd();
    EXPECT_EQ(readFile(file), "hello world");
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"/// 11 bytes received"});
}

INSTANTIATE_TEST_SUITE_P(StartTicks, TlnCaptureTimeTest,
                         ::testing::Values(1000u, 0xFFFFFC00u, 0x7FFFFF00u));

TEST_F(TlnReceivingTest, SteadyStreamIsTakenAKilobyteACall) {
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(0x100 + 4, 1, 1);  // end character 4
    std::string stream;
    for (int i = 0; i < 5000; ++i) stream.push_back(static_cast<char>('a' + i % 23));
    line_->feed(stream + "\x04");
    EXPECT_EQ(step(), (Step{302, 0}));
    EXPECT_EQ(step(), (Step{303, 0}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 1024);
    EXPECT_EQ(line_->pendingIncoming(), 5001u - 1024u);
    std::vector<Step> steps = runToEnd();
    EXPECT_EQ(statesOf(steps),
              (std::vector<int32_t>{304, 303, 304, 303, 304, 303, 304, 303, 305, 100}));
    EXPECT_EQ(readFile(file), stream);
}

// A capture can outlast 2^31 characters: the counters wrap to -2^31, as the
// block library's do, instead of overflowing (which the sanitizer build
// reports as undefined behaviour).
TEST_F(TlnReceivingTest, CountersWrapAtTheirLimit) {
    tlInit(kPort, 4096, 0);
    std::string file = startCapture(26);
    ctx().byteCount = INT32_MAX - 1;
    ctx().lineCount = INT32_MAX;
    line_->feed("ab\ncd\x1a");
    runToEnd();
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), INT32_MIN + 3);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), INT32_MIN);
    EXPECT_EQ(readFile(file), "ab\ncd");
}

// Flow control: the fill of the receive queue at the start and at the end of
// each capture step decides XOFF and XON.
struct FlowCase {
    const char* name;
    int32_t rxQueueSize;
    int fed;
    std::vector<std::string> sentPerStep;  // what each 303/304 step sends
};

void PrintTo(const FlowCase& c, std::ostream* os) {
    *os << c.name;
}

class TlnCaptureFlowTest : public TlnReceivingTest,
                           public ::testing::WithParamInterface<FlowCase> {};

TEST_P(TlnCaptureFlowTest, SendsXoffAndXonAtTheThresholds) {
    const FlowCase& c = GetParam();
    tlInit(kPort, c.rxQueueSize, 1);
    std::string file = startCapture(26, 1, 1);
    std::string text(static_cast<std::size_t>(c.fed), 'z');
    line_->feed(text + "\x1a");
    step();  // 302
    std::vector<std::string> sent;
    line_->takeWritten();
    while (tlGetParameter(TL_PARAM_STATE) != 305) {
        step();
        sent.push_back(line_->takeWritten());
    }
    EXPECT_EQ(sent, c.sentPerStep);
    runToEnd();
    EXPECT_EQ(readFile(file), text);
}

const std::string kXoff(1, kXoffChar);
const std::string kXon(1, kXonChar);

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnCaptureFlowTest,
    ::testing::Values(
        // 2001 waiting of a 1024 queue: XOFF before taking; 977 left is above 64.
        // The second take drains it, and XON goes out when the queue runs dry.
        FlowCase{"KilobyteQueue", 1024, 2000, {kXoff, "", kXon}},
        // Below the XOFF threshold of 960 nothing is sent.
        FlowCase{"BelowThreshold", 1024, 950, {""}},
        // A queue of 100 puts XOFF at 36, below XON at 64: with 50 left
        // between them, the sender is let go at the end of one step and held
        // again at the start of the next.
        FlowCase{"SmallQueue", 100, 1024 + 49, {kXoff + kXon, "", kXoff + kXon}}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return info.param.name; });

TEST_F(TlnReceivingTest, XonGoesOutWhenTheQueueDrainsWhileWaitingForMore) {
    tlInit(kPort, 1024, 1);
    std::string file = startCapture(26, 1, 5);
    line_->feed(std::string(1000, 'q'));
    step();  // 302
    step();  // 303: XOFF, takes 1000, finds the queue empty: XON
    EXPECT_EQ(line_->takeWritten(), kXoff + kXon);
    EXPECT_EQ(ctx().flowState, 17);
}

// Failures of a capture. Characters already taken from the line when a read
// fails are kept: they are written to the file before it is closed, so that
// the file holds every character that byteCount counts.
struct CaptureFailure {
    const char* name;
    std::function<std::string(TlnReceivingTest&, FaultingLine&)> setUp;  // file to capture into
    int32_t code;
    int32_t errorState;
    const char* text;
    std::string fileAfter;  // what the file holds: "-" must not exist, "*" not looked at
};

void PrintTo(const CaptureFailure& c, std::ostream* os) {
    *os << c.name;
}

class TlnCaptureFailureTest : public TlnReceivingTest,
                              public ::testing::WithParamInterface<CaptureFailure> {};

TEST_P(TlnCaptureFailureTest, FailsCleanly) {
    const CaptureFailure& c = GetParam();
    int descriptors = openDescriptors();
    tlInit(kPort, 4096, 0);
    std::string file = c.setUp(*this, *line_);
    tlStartRx(file.c_str(), 26, 1, 1, 1);
    std::vector<Step> steps = runToEnd(10);
    EXPECT_EQ(steps.back(), (Step{c.errorState, 1}));
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), c.code);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), c.errorState);
    std::vector<std::string> messages = takeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), c.text);
    std::string sent = line_->transcript();
    EXPECT_EQ(sent.substr(sent.size() - kSixCans.size() - 9), kSixCans + "<RXFLUSH>");
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
    EXPECT_EQ(openDescriptors(), descriptors);
    if (c.fileAfter == "*") {
        // a device: nothing to read back
    } else if (c.fileAfter == "-") {
        EXPECT_FALSE(std::filesystem::exists(file));
    } else {
        EXPECT_EQ(readFile(file), c.fileAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlnCaptureFailureTest,
    ::testing::Values(CaptureFailure{"CannotCreate",
                                     [](TlnReceivingTest& t, FaultingLine&) {
                                         return t.path("no/such/dir");
                                     },
                                     -701, 301, "tlDriver: Cannot open file", "-"},
                      CaptureFailure{"ReadFailsAfterThreeCharacters",
                                     [](TlnReceivingTest& t, FaultingLine& line) {
                                         line.feedAt(clockNow() + 5, "abcdef");
                                         line.failGetCharCall(4, -9);
                                         return t.path("in.txt");
                                     },
                                     -9, 303, "tlDriver: Error=-9 (State=303)", "abc"},
                      CaptureFailure{"ReadFailsAfterAWrite",
                                     [](TlnReceivingTest& t, FaultingLine& line) {
                                         line.feedAt(clockNow() + 5, "abc");
                                         line.failGetCharCall(
                                             5, -9);  // 3 characters, nothing, then this
                                         return t.path("in.txt");
                                     },
                                     -9, 303, "tlDriver: Error=-9 (State=303)", "abc"},
                      CaptureFailure{"WriteFails",
                                     [](TlnReceivingTest&, FaultingLine& line) {
                                         line.feedAt(clockNow() + 5, "abc");
                                         return std::string("/dev/full");
                                     },
                                     -702, 304, "tlDriver: Disk I/O error", "*"},
                      // The last write, at the end character, is checked too: a capture
                      // whose tail did not reach the disk is no success.
                      CaptureFailure{"FinalWriteFails",
                                     [](TlnReceivingTest&, FaultingLine& line) {
                                         line.feedAt(clockNow() + 5, "abc\x1a");
                                         return std::string("/dev/full");
                                     },
                                     -702, 305, "tlDriver: Disk I/O error", "*"}),
    [](const ::testing::TestParamInfo<CaptureFailure>& info) { return info.param.name; });

TEST_F(TlnReceivingTest, FailureKeepsTheCapturedTextButNotTheUnfinishedEchoLine) {
    tlInit(kPort, 4096, 0);
    std::string file = path("in.txt");
    tlStartRx(file.c_str(), 26, 1, 1, 1);
    line_->feedAt(clockNow() + 5, "line\npart");
    line_->failGetCharCall(10, -9);
    runToEnd(10);
    EXPECT_EQ(readFile(file), "line\npart");
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 9);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"line", "tlDriver: Error=-9 (State=303)"}));
    EXPECT_EQ(ctx().echoLength, 4);  // "part" begins the next echoed line
}

TEST_F(TlnReceivingTest, AbortDropsUnwrittenCharactersAndSendsNoXon) {
    tlInit(kPort, 1024, 1);
    std::string file = startCapture(26);
    line_->feed(std::string(1000, 'w'));
    step();  // 302
    step();  // 303: XOFF, 1000 taken, XON
    line_->feed(std::string(990, 'w'));
    step();  // 304 writes the first 1000
    step();  // 303: XOFF, 990 taken... queue empty again: XON
    line_->takeWritten();
    // Hold the sender: fill the queue beyond the XOFF threshold, take a kilobyte.
    line_->feed(std::string(2000, 'v'));
    step();  // 304
    step();  // 303: XOFF, 1024 taken, 976 left
    ASSERT_EQ(ctx().flowState, 19);
    ASSERT_EQ(tlGetParameter(TL_PARAM_STATE), 304);
    line_->takeWritten();
    EXPECT_EQ(tlAbort(), 0);
    EXPECT_EQ(line_->takeWritten(), kSixCans);  // no XON among them
    EXPECT_EQ(readFile(file).size(), 1990u);
    EXPECT_EQ(ctx().fileHandle, tln::kNoFile);
}

}  // namespace
}  // namespace tlntest
