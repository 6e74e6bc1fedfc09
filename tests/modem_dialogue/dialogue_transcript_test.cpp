// SPDX-License-Identifier: MIT
// Whole dialogues as data: what is started, which bytes arrive and when, and
// what must come out (bytes written and when, dlDriver's values, the result,
// when the slot went idle, what stays unread). Every transcript runs twice:
// at an ordinary tick and with the clock started just below 2^32, so that the
// tick wraps in the middle of the operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/modem_dialogue/dialogue_fixture.h"

namespace dlrtest {
namespace {

using namespace std::string_view_literals;

// Runs a table of dialogues through one parameterised test. Each row schedules its arrivals on a
// scripted line, makes the one start call its Op selects, and is then driven once per virtual
// millisecond until the slot is idle. Afterwards the driver values, end time, result, recorded
// writes and unread bytes are compared with the row. All times in a row are relative to the start
// call, which lets the same data serve both start ticks.
enum class Op { Send, Wait, Quiet };

struct Arrival {
    uint32_t atMs;
    // A view with its own length, so that a row can deliver zero bytes; such literals need the sv
    // suffix, or the view stops at the first zero.
    std::string_view bytes;
};

struct Write {
    uint32_t atMs;
    // Holds 0 to 255 as a number, which keeps control codes readable in a row and in failure
    // output.
    int byte;
    bool operator==(const Write& o) const { return atMs == o.atMs && byte == o.byte; }
};

// GoogleTest finds this overload through the namespace of Write and uses it when the lists of
// writes differ.
void PrintTo(const Write& w, std::ostream* os) {
    *os << "{" << w.atMs << "ms, " << w.byte << "}";
}

struct Transcript {
    const char* name;
    Op op;
    // A send makes its first write one pace after the start and goes idle one pace after its last
    // step: pace 50 with four characters writes at 50, 100, 150 and 200 and ends at 250. A
    // negative pace acts on every driver call, beginning at 0.
    int32_t ms;        // pace, limit or quiet time
    const char* text;  // command text or answer list
    std::vector<Arrival> arrivals;
    std::vector<Write> written;
    // Waits list each received byte as it came, not upper-cased, and the character that completes
    // an answer is the last entry. A send, a quiet wait or a timeout ends with 0, which in a wait
    // can also be a received zero byte.
    std::vector<int32_t> values;  // dlDriver values other than -1
    // 1 for a send or quiet wait, 48 plus the answer's index for a recognised answer, 0 for a
    // timeout.
    int32_t result;
    uint32_t endMs;  // when the slot went idle, after the start call
    // What a later reader would still find on the line. After "\r\nOK\r\n" the wait stops at K, so
    // the last "\r\n" stays.
    std::string_view left;
};

void PrintTo(const Transcript& t, std::ostream* os) {
    *os << t.name;
}

// Some rows need working out. In "AT~Z" at pace 20, T goes out at 40, the pause takes its step at
// 60 and adds 500 ms, and Z follows one pace later at 580. For "AAB" against "AAAB", the third A
// fails against B and is retested as a first character, so the final B meets the second A and the
// wait times out at 301. In the quiet rows each noise restarts the full time: the last one at 90
// plus 100 gives 190.
const std::vector<Transcript>& transcripts() {
    static const std::vector<Transcript> cases = {
        // ---- Sending ----
        {"SendPacedWithReturn",
         Op::Send,
         50,
         "ATZ!",
         {},
         {{50, 'A'}, {100, 'T'}, {150, 'Z'}, {200, 13}},
         {0},
         1,
         250,
         ""},
        {"SendPauseWritesNothingAndDelays",
         Op::Send,
         20,
         "AT~Z",
         {},
         {{20, 'A'}, {40, 'T'}, {580, 'Z'}},
         {0},
         1,
         600,
         ""},
        // '^a' is 33 ('!'), '^@' writes nothing but costs a step, '^!' is
        // 0xE1 masked to 'a': no other code is looked for after a caret.
        {"SendControlCodes",
         Op::Send,
         10,
         "^C^[^a^@^!X",
         {},
         {{10, 3}, {20, 27}, {30, '!'}, {50, 'a'}, {60, 'X'}},
         {0},
         1,
         70,
         ""},
        {"SendSevenBitsOnly",
         Op::Send,
         5,
         "\xC1\x80"
         "B",
         {},
         {{5, 0x41}, {10, 0x00}, {15, 'B'}},
         {0},
         1,
         20,
         ""},
        {"SendEmptyText", Op::Send, 30, "", {}, {}, {0}, 1, 30, ""},
        {"SendTrailingCaretWritesNothing",
         Op::Send,
         10,
         "AT^",
         {},
         {{10, 'A'}, {20, 'T'}},
         {0},
         1,
         30,
         ""},
        {"SendNegativePaceRunsAtOnce", Op::Send, -5, "AB", {}, {{0, 'A'}, {1, 'B'}}, {0}, 1, 2, ""},
        // ---- Waiting for an answer ----
        {"WaitOkAmidCrLf",
         Op::Wait,
         5000,
         "ok|error",
         {{10, "\r\nOK\r\n"}},
         {},
         {13, 10, 'O', 'K'},
         48,
         13,
         "\r\n"},
        {"WaitLowerCaseReceived", Op::Wait, 5000, "OK", {{5, "ok"}}, {}, {'o', 'k'}, 48, 6, ""},
        {"WaitRestartRetestsCurrentChar",
         Op::Wait,
         5000,
         "OK",
         {{5, "OOK"}},
         {},
         {'O', 'O', 'K'},
         48,
         7,
         ""},
        {"WaitNoBacktrackBeyondOneRetest",
         Op::Wait,
         300,
         "AAB",
         {{5, "AAAB"}},
         {},
         {'A', 'A', 'A', 'B', 0},
         0,
         301,
         ""},
        {"WaitNoCarrierBeforeCarrier",
         Op::Wait,
         5000,
         "NO CARRIER|CARRIER",
         {{1, "NO CARRIER"}},
         {},
         {'N', 'O', ' ', 'C', 'A', 'R', 'R', 'I', 'E', 'R'},
         48,
         10,
         ""},
        {"WaitCarrierAlone",
         Op::Wait,
         5000,
         "NO CARRIER|CARRIER",
         {{1, "CARRIER"}},
         {},
         {'C', 'A', 'R', 'R', 'I', 'E', 'R'},
         49,
         7,
         ""},
        {"WaitFirstGivenWinsOnSameChar",
         Op::Wait,
         5000,
         "CARRIER|NO CARRIER",
         {{1, "NO CARRIER"}},
         {},
         {'N', 'O', ' ', 'C', 'A', 'R', 'R', 'I', 'E', 'R'},
         48,
         10,
         ""},
        {"WaitThirdAnswer",
         Op::Wait,
         5000,
         "RING|OK|ERROR",
         {{1, "ERROR\r"}},
         {},
         {'E', 'R', 'R', 'O', 'R'},
         50,
         5,
         "\r"},
        {"WaitNinthAnswerNeverMatched",
         Op::Wait,
         5000,
         "A|B|C|D|E|F|G|H|I",
         {{1, "IH"}},
         {},
         {'I', 'H'},
         55,
         2,
         ""},
        {"WaitByteZeroReturnedAsZero",
         Op::Wait,
         5000,
         "OK",
         {{1, "\0OK"sv}},
         {},
         {0, 'O', 'K'},
         48,
         3,
         ""},
        {"WaitTimesOutStrictlyAfterLimit", Op::Wait, 200, "OK", {}, {}, {0}, 0, 201, ""},
        {"WaitNegativeLimitEndsBeforeReading",
         Op::Wait,
         -1,
         "OK",
         {{0, "OK"}},
         {},
         {0},
         0,
         0,
         "OK"},
        // Empty answers are never recognised, not even by a bar or a zero byte.
        {"WaitLeadingBar", Op::Wait, 5000, "|OK", {{1, "|OK"}}, {}, {'|', 'O', 'K'}, 49, 3, ""},
        {"WaitDoubledBar",
         Op::Wait,
         5000,
         "OK||ERROR",
         {{1, "|ERROR"}},
         {},
         {'|', 'E', 'R', 'R', 'O', 'R'},
         50,
         6,
         ""},
        {"WaitTrailingBar", Op::Wait, 100, "OK|", {{1, "\0|"sv}}, {}, {0, '|', 0}, 0, 101, ""},
        {"WaitEmptyList", Op::Wait, 50, "", {{1, "\0"sv}}, {}, {0, 0}, 0, 51, ""},
        // ---- Waiting for a quiet line ----
        {"QuietSilentLine", Op::Quiet, 100, nullptr, {}, {}, {0}, 1, 100, ""},
        {"QuietNoiseRestartsAndIsFlushed",
         Op::Quiet,
         100,
         nullptr,
         {{30, "abc"}, {90, "d"}},
         {},
         {0},
         1,
         190,
         ""},
        {"QuietFrequentNoiseRunsOn",
         Op::Quiet,
         100,
         nullptr,
         {{0, "x"}, {60, "x"}, {120, "x"}, {180, "x"}, {240, "x"}},
         {},
         {0},
         1,
         340,
         ""},
    };
    return cases;
}

constexpr uint32_t kOrdinaryStart = 1000;
// Dialogues shorter than 60 ms can still cross the wrap in their due tick: a limit of 5000 from
// here falls due at tick 4940.
constexpr uint32_t kJustBelowWrap = 0xFFFFFFFFu - 59;  // wraps 60 ms into the dialogue

// Creates the clock and line in the test body rather than in a fixture, because the start tick is
// itself a parameter.
class DialogueTranscript : public ::testing::TestWithParam<std::tuple<Transcript, uint32_t>> {
  protected:
    void SetUp() override { resetDialogueTable(); }
    void TearDown() override {
        ClosePort(0);
        resetDialogueTable();
    }
};

TEST_P(DialogueTranscript, RunsAsWritten) {
    const Transcript& t = std::get<0>(GetParam());
    const uint32_t start = std::get<1>(GetParam());
    testsupport::VirtualClock clock(start);
    testsupport::ScriptedLine& line = testsupport::openScriptedLine(0);
    // The sum may wrap as unsigned arithmetic does: 90 ms after the late start is tick 30.
    // Everything is scheduled before the start call, so a byte due at 0 is there for the first
    // step.
    for (const Arrival& a : t.arrivals) line.feedAt(start + a.atMs, a.bytes);

    switch (t.op) {
        case Op::Send:
            ASSERT_EQ(dlSendTo(0, t.ms, t.text), 1);
            // Read before any driver call, so this pins the value the start itself stores: 1 for
            // send and quiet, 0 for a wait.
            EXPECT_EQ(dlResult(0), 1);
            break;
        case Op::Wait:
            ASSERT_GE(dlWaitFor(0, t.ms, t.text), 1);
            EXPECT_EQ(dlResult(0), 0);
            break;
        case Op::Quiet:
            ASSERT_EQ(dlQuiet(0, t.ms), 1);
            EXPECT_EQ(dlResult(0), 1);
            break;
    }

    DriveOutcome out = driveToIdle(clock, 0, start);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.values, t.values);
    EXPECT_EQ(out.endMs, t.endMs);
    EXPECT_EQ(dlResult(0), t.result);
    // Made before the writes are gathered, so a stray write by an idle slot would also show up in
    // the comparison below.
    EXPECT_EQ(dlDriver(0), 0) << "an idle slot reports 0";

    std::vector<Write> written;
    for (const testsupport::LineEvent& e : line.events()) {
        if (e.call == testsupport::LineCall::PutChar) {
            // Unsigned subtraction undoes the wrap, so tick 30 becomes 90 again. The cast keeps a
            // byte above 127 from turning negative where char is signed.
            written.push_back(Write{e.tick - start, static_cast<uint8_t>(e.bytes.at(0))});
        }
    }
    EXPECT_EQ(written, t.written);

    std::string left;
    // Stops at the first negative value, not at 0, because a zero byte is valid data.
    for (int32_t c = GetChar(0); c >= 0; c = GetChar(0)) left.push_back(static_cast<char>(c));
    EXPECT_EQ(left, t.left);
}

// Test names in a suite must be unique, and each transcript occurs twice, so the suffix tells the
// two runs apart.
std::string caseName(const ::testing::TestParamInfo<DialogueTranscript::ParamType>& info) {
    const uint32_t start = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) +
           (start == kJustBelowWrap ? "_AcrossTickWrap" : "");
}

// Every row is paired with both start ticks; a row added to the table gets both runs without
// further work.
INSTANTIATE_TEST_SUITE_P(Dialogues, DialogueTranscript,
                         ::testing::Combine(::testing::ValuesIn(transcripts()),
                                            ::testing::Values(kOrdinaryStart, kJustBelowWrap)),
                         caseName);

}  // namespace
}  // namespace dlrtest
