// SPDX-License-Identifier: MIT
// The calls around the driver: initialisation, start calls, abort, the
// message queue, parameters and the file name.
#include <cstring>

#include "platform/platform.h"
#include "tests/text_transfer/tln_fixture.h"

namespace tlntest {
namespace {

using TlnInterfaceTest = TextTransferTest;

// Pins down the calls around the driver by setting context fields directly, making one call, and
// then reading back parameters, queued messages and the scripted line's transcript. The context is
// shared by all these calls, so order matters: tlInit chooses the port and thresholds, a start
// call sets the state, and tlDriver acts on it. Reading messages removes them, so each comparison
// covers only what was queued since the last read.
void queueText(const std::string& text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    platform::formatText(tln::nextTextSlot(), tln::kMessageSlotSize, "%s", text.c_str());
}

TEST_F(TlnInterfaceTest, RingKeepsTheLatestTenMessagesOldestFirst) {
    // Eleven texts, m0 to m10, go into ten slots: the eleventh displaces m0, and m1 to m10 remain.
    for (int i = 0; i < 11; ++i) queueText("m" + std::to_string(i));
    std::vector<std::string> expected;
    for (int i = 1; i < 11; ++i) expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(takeMessages(), expected);
    char text[TL_MESSAGE_SIZE] = "untouched";
    EXPECT_EQ(tlGetMessage(text, TL_MESSAGE_SIZE), 0);
    // An empty queue returns 0 and leaves the caller's buffer as it was, so callers must look at
    // the result before the text.
    EXPECT_STREQ(text, "untouched");
}

TEST_F(TlnInterfaceTest, MessageThatDoesNotFitArrivesCutAndIsRemovedAllTheSame) {
    tlAbort();
    char text[8];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(tlGetMessage(text, 5), 1);
    // "Aborting..." cut to size 5 fills all five bytes and gets no terminator, which is why the
    // comparison gives an explicit length. The rest of the text is lost, as the next call shows.
    EXPECT_EQ(std::string(text, 8), "Abort###");
    EXPECT_EQ(tlGetMessage(text, 5), 0);

    // A size of 0, a negative size or no buffer at all still takes the message.
    tlAbort();
    tlAbort();
    tlAbort();
    // Three aborts queued three messages, and the three calls below use them up without writing a
    // byte.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(tlGetMessage(text, 0), 1);
    EXPECT_EQ(tlGetMessage(text, -3), 1);
    EXPECT_EQ(tlGetMessage(nullptr, 20), 1);
    EXPECT_EQ(std::string(text, 8), "########");
    EXPECT_EQ(tlGetMessage(text, 8), 0);
}

TEST_F(TlnInterfaceTest, ParametersReadTheContextAndUnknownCodesGiveMinusOne) {
    // The five values all differ, so a parameter code that reads the wrong field cannot pass
    // unnoticed.
    ctx().state = 204;
    ctx().errorState = 303;
    ctx().resultCode = -9;
    ctx().byteCount = 1234;
    ctx().lineCount = 17;
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 204);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 303);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -9);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 1234);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 17);
    for (int32_t code : {5, -1, 100, INT32_MIN}) EXPECT_EQ(tlGetParameter(code), -1) << code;
}

TEST_F(TlnInterfaceTest, InitSetsThresholdsAndKeepsCountsAndMessages) {
    ctx().byteCount = 77;
    ctx().errorState = 204;
    ctx().resultCode = -702;
    queueText("kept");

    EXPECT_EQ(tlInit(kPort, 1024, 1), 1);
    // The XOFF threshold is the queue size less 64: 1024 - 64 = 960 here, and 100 - 64 = 36 for
    // the small queue below.
    EXPECT_EQ(ctx().xoffThreshold, 960);
    EXPECT_EQ(ctx().xonThreshold, 64);
    EXPECT_EQ(ctx().chunkSize, 32);
    EXPECT_EQ(ctx().quietTime, 10000u);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    // Initialising clears the result code but keeps the error state, so the place of the last
    // failure can still be read.
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 204);
    EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 77);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(line_->transcript().empty());  // nothing on the line

    // A small queue puts the XOFF threshold below the XON threshold.
    EXPECT_EQ(tlInit(kPort, 100, 0), 0);
    EXPECT_EQ(ctx().xoffThreshold, 36);
    EXPECT_EQ(ctx().xonThreshold, 64);
    // The result is the flow-control argument, whatever it is.
    EXPECT_EQ(tlInit(kPort, 4096, 7), 7);
    EXPECT_EQ(ctx().flowControl, 7);
}

TEST_F(TlnInterfaceTest, StartCallsReturnTheirTimesAndSetUpTheTransfer) {
    tlInit(kPort, 4096, 0);
    ctx().lineCount = 9;
    // A pause of 5 comes back as 160, that is 32 for each unit.
    EXPECT_EQ(tlStartTx("a.txt", 5, 0x11A, 1), 160);
    EXPECT_EQ(ctx().endChar, 0x1A);  // low 8 bits
    EXPECT_EQ(ctx().echoFlag, 1);
    EXPECT_EQ(ctx().flowState, 17);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 200);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 0);
    EXPECT_EQ(tlStartTx("a.txt", 0, 0, 0), 0);
    EXPECT_EQ(tlStartTx("a.txt", -4, 0, 0), 0);                   // no negative pause
    // 100,000,000 * 32 is 3,200,000,000, above the INT32_MAX of 2,147,483,647.
    EXPECT_EQ(tlStartTx("a.txt", 100'000'000, 0, 0), INT32_MAX);  // saturates

    ctx().lineCount = 9;
    // The quiet time of 10 seconds is returned in milliseconds; the 30 seconds allowed for the
    // first character are only stored.
    EXPECT_EQ(tlStartRx("b.txt", 26, 30, 10, 0), 10000);
    EXPECT_EQ(ctx().firstCharWait, 30000u);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 300);
    EXPECT_EQ(tlGetParameter(TL_PARAM_LINES), 9);  // cleared by the first capture step
    EXPECT_EQ(tlStartRx("b.txt", 26, -1, -5, 0), 0);
    EXPECT_EQ(ctx().firstCharWait, 0u);
    // Times that do not fit 32 bits saturate rather than wrap to a short wait.
    EXPECT_EQ(tlStartRx("b.txt", 26, INT32_MAX, 4294968, 0), INT32_MAX);
    EXPECT_EQ(ctx().firstCharWait, static_cast<uint32_t>(INT32_MAX));
}

TEST_F(TlnInterfaceTest, AbortQueuesItsTextSendsSixCansAndFlushes) {
    tlInit(kPort, 4096, 0);
    // Left-over failure values are planted so that the zeros read below prove that the abort
    // clears them.
    ctx().resultCode = -9;
    ctx().errorState = 204;
    EXPECT_EQ(tlAbort(), 0);
    EXPECT_EQ(line_->transcript(), kSixCans + "<RXFLUSH>");
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Aborting..."});
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 0);
    EXPECT_EQ(tlGetParameter(TL_PARAM_STATE), 100);
}

TEST_F(TlnInterfaceTest, AbortCancelSequenceStopsOnlyAtMinusOne) {
    tlInit(kPort, 4096, 0);
    line_->failNext(testsupport::LineCall::PutChar, -1);
    tlAbort();
    // A result of -1 ends the cancel sequence after its first character, yet the receive flush
    // still follows.
    EXPECT_EQ(line_->count(testsupport::LineCall::PutChar), 1);
    EXPECT_EQ(line_->count(testsupport::LineCall::RxFlush), 1);

    line_->failNext(testsupport::LineCall::PutChar, -9, 2);
    tlAbort();
    // The counts add up over both aborts: one attempt from the first and all six from the second,
    // because -9 does not stop the sequence.
    EXPECT_EQ(line_->count(testsupport::LineCall::PutChar), 1 + 6);
    EXPECT_EQ(line_->count(testsupport::LineCall::RxFlush), 2);
}

TEST_F(TlnInterfaceTest, DriverBeforeInitFailsWithMinus700OnPortZero) {
    // Without tlInit the context still names port 0, so a line is opened there to catch what the
    // failing driver sends.
    testsupport::ScriptedLine& port0 = testsupport::openScriptedLine(0);
    EXPECT_EQ(tlDriver(), 1);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -700);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 0);
    EXPECT_EQ(tlDriver(), 1);
    // The second failure records 100 as its error state, while its message still reads State=0.
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 100);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"tlDriver: Error=-700 (State=0)",
                                                        "tlDriver: Error=-700 (State=0)"}));
    EXPECT_EQ(port0.transcript(), kSixCans + "<RXFLUSH>" + kSixCans + "<RXFLUSH>");
    EXPECT_TRUE(line_->transcript().empty());
    ClosePort(0);
}

TEST_F(TlnInterfaceTest, UnknownStateFailsWithMinus705AfterItsOwnText) {
    tlInit(kPort, 4096, 0);
    // Set by hand after tlInit, so that the driver gets past its -700 check and meets a state it
    // does not know.
    ctx().state = 201;
    EXPECT_EQ(tlDriver(), 1);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -705);
    EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), 201);
    EXPECT_EQ(takeMessages(), (std::vector<std::string>{"INTERNAL ERROR: Bad state = 201\n",
                                                        "tlDriver: Error=-705 (State=201)"}));
    EXPECT_EQ(line_->transcript(), kSixCans + "<RXFLUSH>");
}

TEST_F(TlnInterfaceTest, FileNameCopiesLikeTheMessages) {
    tlInit(kPort, 4096, 0);
    tlStartTx("notes.txt", 0, 0, 0);
    char name[32];
    EXPECT_EQ(tlGetFileName(name, sizeof name), 9);
    EXPECT_STREQ(name, "notes.txt");
    std::memset(name, '#', sizeof name);
    // The result counts the characters copied, without a terminator. With size 9 the nine
    // characters fill the space, and the tenth byte keeps its '#'.
    EXPECT_EQ(tlGetFileName(name, 9), 9);  // no room for the terminator
    EXPECT_EQ(std::string(name, 10), "notes.txt#");
    EXPECT_EQ(tlGetFileName(name, 0), 0);
    EXPECT_EQ(tlGetFileName(nullptr, 10), 0);
}

// Names that do not fit fileName are refused whole: a cut name would open or
// create some other file.
TEST_F(TlnInterfaceTest, LongestNameIsTakenAndLongerNamesAreRefused) {
    tlInit(kPort, 4096, 0);
    // The slash takes one of the 255 characters and the n's fill the rest. The directory name must
    // be shorter than 255, or the unsigned subtraction wraps.
    std::string fits = dir_ + "/" + std::string(255 - dir_.size() - 1, 'n');
    ASSERT_EQ(fits.size(), 255u);
    tlStartRx(fits.c_str(), 26, 1, 1, 0);
    char name[300];
    EXPECT_EQ(tlGetFileName(name, sizeof name), 255);
    EXPECT_EQ(std::string(name), fits);
    runToEnd(1);
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), 0);
    EXPECT_TRUE(std::filesystem::exists(fits));
    // The file and the queued messages are cleared away so that the loop below sees only what the
    // refused names cause.
    std::filesystem::remove(fits);
    takeMessages();

    std::string tooLong = fits + "x";
    for (bool sending : {true, false}) {
        SCOPED_TRACE(sending ? "tlStartTx" : "tlStartRx");
        if (sending) {
            // Cutting the 256-character name gives back exactly this one. With the file present, a
            // send that used the cut name would open it and succeed instead of failing with -701.
            writeFile(std::string(255 - dir_.size() - 1, 'n'), "text");  // the cut name exists
            tlStartTx(tooLong.c_str(), 0, 0, 0);
        } else {
            tlStartRx(tooLong.c_str(), 26, 1, 1, 0);
        }
        // A refused name is stored as empty, so no part of it can be read back.
        EXPECT_EQ(tlGetFileName(name, sizeof name), 0);
        std::vector<Step> steps = runToEnd();
        EXPECT_EQ(steps.back().result, 1);
        EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -701);
        // A send opens its file in state 200, its first step; a capture does so in 301, after
        // passing through 300.
        EXPECT_EQ(tlGetParameter(TL_PARAM_ERROR_STATE), sending ? 200 : 301);
        EXPECT_EQ(takeMessages(), std::vector<std::string>{"tlDriver: Cannot open file"});
        EXPECT_EQ(tlGetParameter(TL_PARAM_BYTES), 0);
        std::filesystem::remove(fits);
    }
    EXPECT_FALSE(std::filesystem::exists(fits));

    // A null name is accepted by the start call and fails later in the driver, like a name that is
    // too long.
    tlStartRx(nullptr, 26, 1, 1, 0);
    runToEnd();
    EXPECT_EQ(tlGetParameter(TL_PARAM_RESULT), -701);
}

}  // namespace
}  // namespace tlntest
