// SPDX-License-Identifier: MIT
// The exported calls around the engines: port range, refusals of a busy slot,
// what a start call stores, how long dlResult keeps its value, dlBreak, long
// and null texts, line errors and independent slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/modem_dialogue/dialogue_fixture.h"

// Each test starts an operation on a slot, steps it with dlDriver under a virtual clock, and then
// looks at the slot, the result and the recorded line events. Most use port 0, whose scripted line
// the fixture opens after zeroing the shared dialogue table. The slot accepts one operation at a
// time, so tests that start several in a row drive each one to idle or break it off first.
// Otherwise the next start would return 0. This function lives in a C source and is linked in by
// its unmangled name.
extern "C" int dlr64HeaderCompilesAsC(void);

namespace dlrtest {
namespace {

using DialogueCalls = DialogueTest;

TEST_F(DialogueCalls, PublicHeaderIsPlainC) {
    EXPECT_EQ(dlr64HeaderCompilesAsC(), DL_TEXT_MAX);
}

TEST_F(DialogueCalls, PortsOutsideTheTableAreRefusedWithoutEffect) {
    // 24 is the first number past the table, whose last slot, 23, is used in PortsAreIndependent.
    // The extremes catch an index calculated before the range check.
    for (int32_t port : {-1, 24, 255, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(dlSendTo(port, 10, "AT!"), 0);
        EXPECT_EQ(dlQuiet(port, 10), 0);
        EXPECT_EQ(dlWaitFor(port, 10, "OK"), 0);
        EXPECT_EQ(dlResult(port), 0);
        EXPECT_EQ(dlDriver(port), 0);
        EXPECT_EQ(dlBreak(port), 0);
    }
    // Looks at the whole table, so a refused call that wrote into some other slot would show as
    // well.
    for (const dlr::DialogueSlot& s : dlr::dialogueTable) {
        EXPECT_EQ(s.state, dlr::SlotState::Idle);
        EXPECT_EQ(s.result, 0);
    }
    EXPECT_TRUE(line_->events().empty());
}

TEST_F(DialogueCalls, IdleSlotDriverTouchesNothing) {
    EXPECT_EQ(dlResult(0), 0) << "a slot never used";
    line_->feed("OK");
    EXPECT_EQ(dlDriver(0), 0);
    EXPECT_TRUE(line_->events().empty());
    EXPECT_EQ(line_->pendingIncoming(), 2u);
}

// "ok|error" is 8 characters with its bar at index 2, so the second answer starts at 3. Its match
// position begins at that start, not at 0. The due tick is the fixture's clock, 1000, plus the
// limit.
TEST_F(DialogueCalls, WaitForStoresUpperCasedAnswersAndTheirStarts) {
    EXPECT_EQ(dlWaitFor(0, 5000, "ok|error"), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(slot().text), "OK|ERROR");
    EXPECT_EQ(slot().textLength, 8);
    EXPECT_EQ(slot().answers[0].start, 0);
    EXPECT_EQ(slot().answers[1].start, 3);
    EXPECT_EQ(slot().answers[1].pos, 3);
    EXPECT_EQ(slot().dueTick, 1000u + 5000u);
    EXPECT_EQ(slot().port, 0);
}

// The count is the number of bars plus one, so an empty text gives 1 and "||" gives 3. Eight bars
// make nine runs, but the return value stays at 8.
TEST_F(DialogueCalls, AnswerCountIsTheNumberOfRunsUpToEight) {
    struct Case {
        const char* answers;
        int32_t count;
    } cases[] = {{"CONNECT", 1},           {"OK|ERROR", 2}, {"A|B|C|D|E|F|G|H", 8},
                 {"A|B|C|D|E|F|G|H|I", 8}, {"", 1},         {"||", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        ASSERT_EQ(dlWaitFor(0, 100, c.answers), c.count);
        // Frees the slot; the next case would otherwise be refused and return 0.
        dlBreak(0);
    }
}

TEST_F(DialogueCalls, TextsAreCutAt256Characters) {
    // A bar past the 256th character is not seen.
    std::string answers(256, 'A');
    // The bar lands at index 256, just past the last stored character, so the list is still one
    // answer.
    answers += "|B";
    EXPECT_EQ(dlWaitFor(0, 100, answers.c_str()), 1);
    EXPECT_EQ(slot().textLength, 256);
    dlBreak(0);

    std::string command(256, 'x');
    command += std::string(44, 'y');
    ASSERT_EQ(dlSendTo(0, 0, command.c_str()), 1);
    EXPECT_EQ(slot().textLength, 256);
    DriveOutcome out = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(line_->written(), std::string(256, 'x'));
}

// Runs all nine pairs of a running and a second operation. The accepted value differs by
// operation: 1 for send and quiet, but the number of answers, here 3, for a wait.
TEST_F(DialogueCalls, StartOnBusySlotIsRefusedUntilBreak) {
    using Start = int32_t (*)();
    struct Operation {
        const char* name;
        Start start;
        int32_t accepted;
        dlr::SlotState state;
    };
    const Operation operations[] = {
        {"send", [] { return dlSendTo(0, 100, "ATZ!"); }, 1, dlr::SlotState::Sending},
        {"quiet", [] { return dlQuiet(0, 100); }, 1, dlr::SlotState::WaitingForQuiet},
        {"wait", [] { return dlWaitFor(0, 100, "OK|ERROR|BUSY"); }, 3,
         dlr::SlotState::WaitingForAnswer},
    };
    for (const Operation& running : operations) {
        for (const Operation& second : operations) {
            SCOPED_TRACE(std::string(running.name) + " then " + second.name);
            resetDialogueTable();
            ASSERT_EQ(running.start(), running.accepted);
            // A full copy of the slot, so the comparison covers the stored text, answers and ticks
            // as well as the state.
            const dlr::DialogueSlot before = slot();
            EXPECT_EQ(second.start(), 0);
            EXPECT_EQ(std::memcmp(&before, &slot(), sizeof before), 0)
                << "a refused start changes nothing";
            EXPECT_EQ(dlBreak(0), 0);
            EXPECT_EQ(slot().state, dlr::SlotState::Idle);
            EXPECT_EQ(second.start(), second.accepted);
            EXPECT_EQ(slot().state, second.state);
        }
    }
}

TEST_F(DialogueCalls, BreakTouchesNeitherTheLineNorTheResult) {
    line_->feed("OK\r\n");
    ASSERT_EQ(dlSendTo(0, 0, "ATDT123!"), 1);
    clock_.advance(1);
    EXPECT_EQ(dlDriver(0), -1);
    EXPECT_EQ(line_->written(), "A");
    // Taken after the first character went out, so any line call made by the break would raise the
    // count.
    const std::size_t events = line_->events().size();
    EXPECT_EQ(dlBreak(0), 0);
    EXPECT_EQ(line_->events().size(), events) << "nothing sent, read or flushed";
    EXPECT_EQ(line_->pendingIncoming(), 4u);
    // The 1 was stored when the send started, not when it finished, so it says nothing about how
    // much was sent.
    EXPECT_EQ(dlResult(0), 1) << "a broken-off send still reports 1";
    EXPECT_EQ(dlDriver(0), 0);
    EXPECT_EQ(line_->written(), "A");
}

TEST_F(DialogueCalls, ResultLastsUntilTheNextAcceptedStart) {
    line_->feed("ERROR");
    ASSERT_EQ(dlWaitFor(0, 1000, "RING|OK|ERROR"), 3);
    DriveOutcome out = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(out.ended);
    // A recognised answer reports 48 plus its index in the list. ERROR is the third, index 2,
    // hence 50.
    EXPECT_EQ(dlResult(0), 50);
    // Neither time passing, nor driving the idle slot, nor a call on a port outside the table may
    // disturb the stored result.
    clock_.advance(100000);
    EXPECT_EQ(dlDriver(0), 0);
    EXPECT_EQ(dlResult(0), 50);
    EXPECT_EQ(dlDriver(24), 0);
    EXPECT_EQ(dlResult(0), 50);

    // A wait clears the result as it starts; a broken-off wait reports 0.
    ASSERT_EQ(dlWaitFor(0, 1000, "OK"), 1);
    EXPECT_EQ(dlResult(0), 0);
    dlBreak(0);
    EXPECT_EQ(dlResult(0), 0);

    ASSERT_EQ(dlQuiet(0, 10), 1);
    EXPECT_EQ(dlResult(0), 1);
}

TEST_F(DialogueCalls, NullTextsCountAsEmpty) {
    ASSERT_EQ(dlSendTo(0, 20, nullptr), 1);
    DriveOutcome sent = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(sent.ended);
    // An empty send still lasts one pace, here 20 ms, before the slot goes idle.
    EXPECT_EQ(sent.endMs, 20u);
    EXPECT_EQ(dlResult(0), 1);
    EXPECT_TRUE(line_->written().empty());

    // The explicit length keeps the zero byte, at which a plain literal would end. These two bytes
    // are the ones an empty answer could wrongly match: the terminator and the separator.
    line_->feed(std::string("\0|", 2));
    ASSERT_EQ(dlWaitFor(0, 30, nullptr), 1);
    DriveOutcome waited = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(waited.ended);
    // The limit must be exceeded, not just reached, so a 30 ms wait ends at 31.
    EXPECT_EQ(waited.endMs, 31u);
    EXPECT_EQ(dlResult(0), 0) << "an empty answer is never recognised";
}

// An empty answer begins at a separator or at the terminating zero; the
// bytes beyond may be left from an earlier, longer text in the slot. Those
// bytes must never complete an answer.
TEST_F(DialogueCalls, EmptyAnswersNeverMatchLeftoverBytes) {
    struct Case {
        const char* earlier;  // an earlier, longer text in the slot
        bool earlierIsSend;
        const char* answers;
        std::string received;  // what would complete the empty answer on leftovers
    } cases[] = {
        {"ABCDEFGH", false, "OK|", std::string("\0EFGH", 5)},
        {"ABCDEFGH", false, "", std::string("\0BCDEFGH", 8)},
        {"AT&F!ATZ!", true, "OK|", std::string("\0&F", 3)},
        {"OK|XYZ", false, "OK||", std::string("|\0Z", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // Zeroes the slot so that leftovers can come only from this case's own earlier text.
        resetDialogueTable();
        line_ = &testsupport::openScriptedLine(0);
        if (c.earlierIsSend) {
            ASSERT_EQ(dlSendTo(0, 0, c.earlier), 1);
        } else {
            ASSERT_GE(dlWaitFor(0, 0, c.earlier), 1);
        }
        dlBreak(0);
        line_->feed(c.received);
        ASSERT_GE(dlWaitFor(0, 100, c.answers), 1);
        DriveOutcome out = driveToIdle(clock_, 0, clock_.tick());
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.endMs, 101u) << "the wait runs to its limit";
        EXPECT_EQ(dlResult(0), 0);
    }
}

TEST_F(DialogueCalls, LineErrorsAreNotReported) {
    // A failing write does not stop the send.
    line_->failNext(testsupport::LineCall::PutChar, PLK_IO_ERROR, 2);
    ASSERT_EQ(dlSendTo(0, 1, "ATH!"), 1);
    DriveOutcome sent = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(sent.ended);
    EXPECT_EQ(sent.values, std::vector<int32_t>{0});
    EXPECT_EQ(dlResult(0), 1);
    EXPECT_EQ(line_->written(), "H\r");

    // Read errors in an answer wait count as nothing waiting.
    line_->feed("OK");
    // 1000 failures outlast the wait's roughly 50 steps, so the waiting "OK" is never delivered.
    line_->failNext(testsupport::LineCall::GetChar, PLK_IO_ERROR, 1000);
    ASSERT_EQ(dlWaitFor(0, 50, "OK"), 1);
    DriveOutcome waited = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(waited.ended);
    EXPECT_EQ(waited.values, std::vector<int32_t>{0});
    EXPECT_EQ(dlResult(0), 0);

    // A port that only fails counts as silent.
    line_ = &testsupport::openScriptedLine(0);
    line_->failNext(testsupport::LineCall::GetChar, PLK_NOT_OPEN, 1000);
    ASSERT_EQ(dlQuiet(0, 40), 1);
    DriveOutcome quiet = driveToIdle(clock_, 0, clock_.tick());
    ASSERT_TRUE(quiet.ended);
    EXPECT_EQ(quiet.endMs, 40u);
    EXPECT_EQ(dlResult(0), 1);
    // A flush follows only a character that was really read; errors neither flush nor restart the
    // silence, which ends on time at 40.
    EXPECT_EQ(line_->count(testsupport::LineCall::RxFlush), 0);
}

TEST_F(DialogueCalls, EachStepDoesBoundedWork) {
    line_->feed("xyzxyz");
    ASSERT_EQ(dlWaitFor(0, 1000, "OK"), 1);
    EXPECT_EQ(dlDriver(0), 'x');
    EXPECT_EQ(line_->count(testsupport::LineCall::GetChar), 1) << "one character per step";
    dlBreak(0);

    ASSERT_EQ(dlQuiet(0, 1000), 1);
    EXPECT_EQ(dlDriver(0), -1);
    // The counts run on from the wait above. This one step reads "y", flushes the remaining "zxyz"
    // and returns -1, because a quiet wait does not hand out what it reads.
    EXPECT_EQ(line_->count(testsupport::LineCall::GetChar), 2);
    EXPECT_EQ(line_->count(testsupport::LineCall::RxFlush), 1);
    EXPECT_EQ(line_->pendingIncoming(), 0u) << "the flush dropped the rest";
}

TEST_F(DialogueCalls, PortsAreIndependent) {
    testsupport::ScriptedLine& other = testsupport::openScriptedLine(23);
    other.feed("\r\nCONNECT 9600\r\n");
    line_->feed("RING");
    ASSERT_EQ(dlSendTo(0, 10, "ATA!"), 1);
    ASSERT_EQ(dlWaitFor(23, 1000, "NO CARRIER|CONNECT"), 2);
    // 100 ms is enough for both: the send writes at 10, 20, 30 and 40 and ends at 50, while
    // CONNECT is complete after nine characters, one per step.
    for (int ms = 0; ms < 100; ++ms) {
        clock_.advance(1);
        dlDriver(0);
        dlDriver(23);
    }
    EXPECT_EQ(line_->written(), "ATA\r");
    EXPECT_EQ(line_->pendingIncoming(), 4u) << "port 0 is sending, not reading";
    EXPECT_EQ(dlResult(0), 1);
    EXPECT_EQ(dlResult(23), 49);
    EXPECT_EQ(slot(23).port, 23);
    EXPECT_TRUE(other.written().empty());
    // The fixture closes port 0 only, so this test has to close its second port itself.
    ClosePort(23);
}

TEST_F(DialogueCalls, LongLimitsSurviveTheWrap) {
    clock_.set(0xFFFFFF00u);
    ASSERT_EQ(dlWaitFor(0, INT32_MAX, "OK"), 1);
    EXPECT_EQ(dlDriver(0), -1);
    // The due tick wraps to 0x7FFFFEFF. A plain "now greater than due" would already have ended
    // the wait at the first step, since 0xFFFFFF00 is the larger number.
    clock_.set(0xFFFFFF00u + 0x7FFFFFFFu);
    EXPECT_EQ(dlDriver(0), -1) << "at the limit, not yet after it";
    clock_.advance(1);
    EXPECT_EQ(dlDriver(0), 0);
    EXPECT_EQ(dlResult(0), 0);
}

TEST(DialogueUpperCaseChar, OnlyAsciiLettersChange) {
    // The counter is an int because a uint8_t would wrap to 0 and never reach 256.
    for (int c = 0; c < 256; ++c) {
        const uint8_t byte = static_cast<uint8_t>(c);
        const uint8_t expected = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : byte;
        EXPECT_EQ(dlr::upperCaseChar(byte), expected) << c;
    }
}

TEST(DialogueDebugCall, HasNoEffect) {
    // This test has no fixture, so it clears what earlier tests may have left in the shared table.
    resetDialogueTable();
    EXPECT_EQ(dlDebug(0), 0);
    EXPECT_EQ(dlDebug(-1), 0);
    for (const dlr::DialogueSlot& s : dlr::dialogueTable) EXPECT_EQ(s.state, dlr::SlotState::Idle);
}

}  // namespace
}  // namespace dlrtest
