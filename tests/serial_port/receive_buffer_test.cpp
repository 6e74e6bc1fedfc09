// SPDX-License-Identifier: MIT
// The receive buffer of the tty and COM port backends on plain memory: each
// case runs a series of port calls against a scripted source of reads and
// checks every answer, and where it matters how much each read was offered
// (one read fills the buffer; a big request reads straight into the caller's
// buffer; a full buffer is not read into).
#include "serial_port/receive_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "serial_port/plk64.h"

namespace {

// What one read finds: characters waiting (a read takes as many as fit and
// leaves the rest to the next), nothing ("") or an error.
struct Arrival {
    // An empty string without error is one read that finds nothing. It differs from the end of the
    // script, where every further read finds nothing.
    std::string bytes;
    bool error = false;
};
// Takes the place of a read in a script. Its bytes are not looked at, since readSome tests the
// error flag first.
const Arrival kError{"", true};

// Plays the device: each read is answered from the front of the script, and its capacity is noted.
// The script is copied into a deque because reading uses it up, while the test parameter it comes
// from is const.
class ScriptedSource : public plk::ByteSource {
  public:
    explicit ScriptedSource(const std::vector<Arrival>& script)
        : script_(script.begin(), script.end()) {}

    // Returns a count, 0 for nothing, or -1 for an error. One read serves one arrival at most and
    // does not join two: with {"ab"}, {"cd"} and capacity 4 it gives "ab" first. An arrival longer
    // than the capacity is split: "abcdef" read with 4 gives "abcd" and leaves "ef" at the front.
    long readSome(uint8_t* out, std::size_t capacity) override {
        // Noted before anything else, so reads that fail or find nothing are counted as well.
        offered.push_back(capacity);
        if (script_.empty()) return 0;
        Arrival& next = script_.front();
        if (next.error) {
            // Removed once reported, so an error strikes a single read and the next one goes on
            // with the script.
            script_.pop_front();
            return -1;
        }
        std::size_t n = std::min(capacity, next.bytes.size());
        std::copy_n(next.bytes.begin(), n, out);
        next.bytes.erase(0, n);
        // Also removes an arrival that was empty from the start, which makes "" last for exactly
        // one read.
        if (next.bytes.empty()) script_.pop_front();
        return static_cast<long>(n);
    }

    std::vector<std::size_t> offered;  // the capacity of each read, in order

  private:
    std::deque<Arrival> script_;
};

// Lets a case list its calls as data; run turns each value into the matching ReceiveBuffer call.
// Calls that need no argument carry 0 in their step.
enum class Call {
    GetChar,
    GetBlock,
    Peek,
    TopUp,
    BeforeSleep,
    Waiting,
    News,
    Room,
    Buffered,
    Clear,
    Resize
};

// One call: arg is the count (GetBlock, Peek), the device's own waiting
// characters (Waiting, News) or the new size (Resize). expect is the answer
// (News and Room: 1 for true); bytes, what GetBlock or Peek copied.
struct Step {
    Call call;
    std::size_t arg;
    int32_t expect;
    std::string bytes;
};

struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<Arrival> script;
    std::vector<Step> steps;
    // An empty list switches the check off, so a case cannot use it to demand that no read was
    // made.
    std::vector<std::size_t> offered;  // checked when not empty
};

// GoogleTest finds this overload by argument type and prints the case name in a failure message
// instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Makes one call and returns its answer as an int32_t. Calls without a result return 0, so their
// steps expect 0. The text in copied is set only for a positive answer of GetBlock or Peek; in
// every other step it stays empty and must match an empty bytes field.
int32_t run(plk::ReceiveBuffer& buffer, const Step& step, std::string& copied) {
    // One element more than asked for, so that data() points at real storage even when arg is 0.
    std::vector<uint8_t> out(step.arg + 1, 0);
    int32_t answer = 0;
    switch (step.call) {
        case Call::GetChar:
            return buffer.getChar();
        case Call::GetBlock:
            answer = buffer.getBlock(out.data(), step.arg);
            break;
        case Call::Peek:
            answer = buffer.peek(out.data(), step.arg);
            break;
        case Call::TopUp:
            // Reads only if there is room and the last read did not empty the source. With
            // capacity 8 and "ab" waiting, GetChar asks for 8 and gets 2, so a TopUp right after
            // it makes no read. With capacity 2 and "abc", the read got all it asked for, and the
            // TopUp reads again and finds the c.
            buffer.topUp();
            return 0;
        case Call::BeforeSleep:
            // Makes the next TopUp read again after a short read. In the "ab", "c" case the b is
            // still held, so that TopUp offers 7 of the 8 places and brings the buffered count to
            // 2.
            buffer.beforeSleep();
            return 0;
        case Call::Waiting:
            // The argument stands for what the device itself holds, and the answer adds what is
            // buffered: 3 held and 5 in the device give 8. The call also marks those 8 as shown,
            // which later News steps depend on. A count from the device, such as 3 after an empty
            // read, makes the next TopUp read as well.
            return buffer.answerWaiting(step.arg);
        case Call::News:
            // True when there are more characters than were last shown, or when an error is
            // pending. After 3 were shown and one was taken, the 2 left are no news, but one more
            // in the device is. A GetBlock that came up short has shown nothing further, so a
            // single new character counts.
            return buffer.hasNews(step.arg) ? 1 : 0;
        case Call::Room:
            return buffer.hasRoom() ? 1 : 0;
        case Call::Buffered:
            return static_cast<int32_t>(buffer.buffered());
        case Call::Clear:
            // Drops the unread characters and a pending error, and forgets that the last read came
            // up empty, so the TopUp that follows does read.
            buffer.clear();
            return 0;
        case Call::Resize:
            // A smaller size loses nothing: with 7 unread, resizing to 2 keeps all 7, and only
            // later reads are limited to 2.
            buffer.resize(step.arg);
            return 0;
    }
    // A negative answer is an error code and not a length, so it must not reach the iterator
    // arithmetic.
    if (answer > 0) copied.assign(out.begin(), out.begin() + answer);
    return answer;
}

class ReceiveBufferCalls : public ::testing::TestWithParam<Case> {};

// Source and buffer are built anew for each case, and the steps run in order on the same pair, so
// every step depends on the state left by those before it. The trace names the step by its index
// from 0, as the checks in the loop share their lines.
TEST_P(ReceiveBufferCalls, AnswerAsScripted) {
    const Case& c = GetParam();
    ScriptedSource source(c.script);
    plk::ReceiveBuffer buffer(source, c.capacity);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = c.steps[i];
        std::string copied;
        EXPECT_EQ(run(buffer, step, copied), step.expect);
        EXPECT_EQ(copied, step.bytes);
    }
    if (!c.offered.empty()) {
        // Compared after the last step, so the list must cover the reads of the whole case,
        // including those that found nothing.
        EXPECT_EQ(source.offered, c.offered);
    }
}

constexpr int32_t kNoData = PLK_NO_DATA;
constexpr int32_t kIoError = PLK_IO_ERROR;

// The last list of a case shows where each read went. Reads into the buffer are offered its free
// room: 8 when empty, 6 behind "bc", 4 behind "bcde". A request too big for the buffer reads
// directly: with capacity 4 and b held, GetBlock of 7 takes b and offers the remaining 6. In
// FullBufferIsNotReadInto the second TopUp and the Peek make no read. Taking the a frees one
// place, hence the 1, and the last two reads find the f and then nothing.
INSTANTIATE_TEST_SUITE_P(
    Buffering, ReceiveBufferCalls,
    ::testing::Values(Case{"OneReadServesARunOfGetChar",
                           8,
                           {{"abc"}},
                           {{Call::GetChar, 0, 'a', ""},
                            {Call::GetChar, 0, 'b', ""},
                            {Call::GetChar, 0, 'c', ""},
                            {Call::GetChar, 0, kNoData, ""}},
                           {8, 8}},
                      Case{"PartialTakesKeepTheRest",
                           8,
                           {{"abcdef"}},
                           {{Call::GetBlock, 4, 4, "abcd"}, {Call::GetBlock, 4, 2, "ef"}},
                           {8, 8}},
                      Case{"ShortReadsAreJoined",
                           4,
                           {{"ab"}, {"cd"}},
                           {{Call::GetBlock, 3, 3, "abc"}, {Call::GetChar, 0, 'd', ""}},
                           {4, 4}},
                      Case{"BigRequestReadsStraightIntoTheCaller",
                           4,
                           {{"abcdefghij"}},
                           {{Call::GetBlock, 10, 10, "abcdefghij"}},
                           {10}},
                      Case{"BigRequestTakesTheBufferedFirst",
                           4,
                           {{"ab"}, {"cdefgh"}},
                           {{Call::GetChar, 0, 'a', ""}, {Call::GetBlock, 7, 7, "bcdefgh"}},
                           {4, 6}},
                      Case{"NothingWaiting",
                           8,
                           {},
                           {{Call::GetChar, 0, kNoData, ""}, {Call::GetBlock, 5, 0, ""}},
                           {}},
                      Case{"PeekReadsBehindTheUnreadAndTakesNothing",
                           8,
                           {{"abc"}, {"de"}},
                           {{Call::GetChar, 0, 'a', ""},
                            {Call::Peek, 2, 2, "bc"},
                            {Call::Peek, 8, 4, "bcde"},
                            {Call::GetBlock, 8, 4, "bcde"}},
                           {8, 6, 4, 8}},
                      Case{"FullBufferIsNotReadInto",
                           4,
                           {{"abcdef"}},
                           {{Call::TopUp, 0, 0, ""},
                            {Call::Room, 0, 0, ""},
                            {Call::TopUp, 0, 0, ""},
                            {Call::Peek, 8, 4, "abcd"},
                            {Call::GetChar, 0, 'a', ""},
                            {Call::TopUp, 0, 0, ""},
                            {Call::GetBlock, 8, 5, "bcdef"}},
                           {4, 1, 4, 4}},
                      Case{"ResizeKeepsUnreadBeyondTheNewSize",
                           8,
                           {{"abcdefgh"}, {"ijk"}},
                           {{Call::GetChar, 0, 'a', ""},
                            {Call::Resize, 2, 0, ""},
                            {Call::Buffered, 0, 7, ""},
                            {Call::GetBlock, 7, 7, "bcdefgh"},
                            {Call::GetChar, 0, 'i', ""},
                            {Call::GetChar, 0, 'j', ""}},
                           {8, 2}},
                      Case{"ClearDropsTheBufferedAndAPendingError",
                           8,
                           {{"abc"}, kError},
                           {{Call::GetChar, 0, 'a', ""},
                            {Call::Clear, 0, 0, ""},
                            {Call::Buffered, 0, 0, ""},
                            {Call::TopUp, 0, 0, ""},
                            {Call::Clear, 0, 0, ""},
                            {Call::GetChar, 0, kNoData, ""}},
                           {8, 8, 8}}));

// An error is answered once, and only by a call that has no characters to give. With "ab" and then
// an error, GetBlock of 4 returns 2, and the next call returns 0 and not the error, because the
// short count already told of it. Peek and TopUp have no way to answer an error, so they keep it
// for the next GetChar or GetBlock. While it is kept it counts as news even with no characters
// waiting, and once answered it no longer does.
INSTANTIATE_TEST_SUITE_P(
    ReadErrors, ReceiveBufferCalls,
    ::testing::Values(Case{"GetCharReportsAnErrorOnce",
                           8,
                           {kError},
                           {{Call::GetChar, 0, kIoError, ""}, {Call::GetChar, 0, kNoData, ""}},
                           {}},
                      Case{"GetBlockWithNothingGotAnswersTheError",
                           8,
                           {kError, {"ab"}},
                           {{Call::GetBlock, 4, kIoError, ""}, {Call::GetBlock, 4, 2, "ab"}},
                           {}},
                      Case{"ErrorAfterSomeCharactersIsTheShortCount",
                           8,
                           {{"ab"}, kError},
                           {{Call::GetBlock, 4, 2, "ab"}, {Call::GetBlock, 4, 0, ""}},
                           {}},
                      Case{"ErrorOfABigRequestWithNothingGot",
                           4,
                           {kError},
                           {{Call::GetBlock, 10, kIoError, ""}},
                           {10}},
                      Case{"PeekLeavesTheErrorForTheNextRead",
                           8,
                           {kError},
                           {{Call::Peek, 4, 0, ""}, {Call::GetChar, 0, kIoError, ""}},
                           {}},
                      Case{"TopUpStopsReadingAfterAnError",
                           8,
                           {kError},
                           {{Call::TopUp, 0, 0, ""},
                            {Call::News, 0, 1, ""},
                            {Call::TopUp, 0, 0, ""},
                            {Call::GetChar, 0, kIoError, ""},
                            {Call::News, 0, 0, ""}},
                           {8, 8}}));

// WaitPorts wakes for characters the application has not been shown yet.
INSTANTIATE_TEST_SUITE_P(ShownCharacters, ReceiveBufferCalls,
                         ::testing::Values(Case{"WaitingCountsBufferAndDevice",
                                                8,
                                                {{"abc"}},
                                                {{Call::TopUp, 0, 0, ""},
                                                 {Call::News, 0, 1, ""},
                                                 {Call::Waiting, 5, 8, ""},
                                                 {Call::News, 5, 0, ""},
                                                 {Call::News, 6, 1, ""}},
                                                {}},
                                           Case{"TakingShownCharactersIsNoNews",
                                                8,
                                                {{"abc"}},
                                                {{Call::TopUp, 0, 0, ""},
                                                 {Call::Waiting, 0, 3, ""},
                                                 {Call::GetChar, 0, 'a', ""},
                                                 {Call::News, 0, 0, ""},
                                                 {Call::News, 1, 1, ""}},
                                                {}},
                                           Case{"AReadThatFindsNothingMoreShowsNone",
                                                8,
                                                {{"ab"}},
                                                {{Call::GetBlock, 4, 2, "ab"},
                                                 {Call::News, 1, 1, ""}},
                                                {}}));

}  // namespace

// A wait's top-up reads only when the source may still hold characters: a
// read that took fewer than it asked for left nothing behind, and whatever
// comes after it wakes the sleep that follows, after which the top-up reads.
INSTANTIATE_TEST_SUITE_P(EmptiedSource, ReceiveBufferCalls,
                         ::testing::Values(Case{"TopUpAfterAReadThatEmptiedTheSourceMakesNoRead",
                                                8,
                                                {{"ab"}, {"c"}},
                                                {{Call::GetChar, 0, 'a', ""},
                                                 {Call::TopUp, 0, 0, ""},
                                                 {Call::Buffered, 0, 1, ""},
                                                 {Call::BeforeSleep, 0, 0, ""},
                                                 {Call::TopUp, 0, 0, ""},
                                                 {Call::Buffered, 0, 2, ""},
                                                 {Call::GetBlock, 2, 2, "bc"}},
                                                {8, 7}},
                                           Case{"AReadThatFilledItsRequestLeavesTheTopUpReading",
                                                2,
                                                {{"abc"}},
                                                {{Call::GetChar, 0, 'a', ""},
                                                 {Call::GetChar, 0, 'b', ""},
                                                 {Call::TopUp, 0, 0, ""},
                                                 {Call::Buffered, 0, 1, ""},
                                                 {Call::GetChar, 0, 'c', ""}},
                                                {2, 2}},
                                           Case{
                                               "CharactersTheDeviceSaysItHoldsAreReadBeforeTheWait",
                                               8,
                                               {{""}, {"xyz"}},
                                               {{Call::GetChar, 0, kNoData, ""},
                                                {Call::Waiting, 3, 3, ""},
                                                {Call::TopUp, 0, 0, ""},
                                                {Call::Buffered, 0, 3, ""},
                                                {Call::News, 0, 0, ""}},
                                               {8, 8}},
                                           Case{"AnEmptyReadAfterAClearIsMadeAgain",
                                                8,
                                                {{""}, {"q"}},
                                                {{Call::GetChar, 0, kNoData, ""},
                                                 {Call::Clear, 0, 0, ""},
                                                 {Call::TopUp, 0, 0, ""},
                                                 {Call::GetChar, 0, 'q', ""}},
                                                {8, 8}}));
