// SPDX-License-Identifier: MIT
// Fuzzes the modem dialogue: answer lists, command texts and quiet waits
// with arbitrary times, arbitrary received bytes, clock steps, driver calls,
// breaks, line failures and ports outside 0..23. Checks every dlDriver and
// dlResult value, that a recognised answer is really what the line ended
// with, and that a finished send wrote exactly its translated text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "modem_dialogue/dialogue_slot.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/virtual_clock.h"

using fuzzsupport::FuzzInput;
using testsupport::LineCall;
using testsupport::ScriptedLine;

namespace {

constexpr int kMaxOps = 300;
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105};

// Changes only the ASCII letters a to z, independent of any locale; bytes above 127 stay as they
// are. Both sides of an answer comparison go through it.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

// What the library keeps of a caller's text: up to the first zero byte, at
// most 256 characters.
std::string kept(const std::string& text) {
    // Building the string from c_str() cuts it at the first zero byte, as the library sees it
    // through a plain pointer.
    std::string s(text.c_str());
    return s.substr(0, DL_TEXT_MAX);
}

// The expected answers of a list, at most eight.
std::vector<std::string> answersOf(const std::string& list) {
    // Starts with one empty answer, so an empty list counts as one and "OK|" as two, the second
    // being empty.
    std::vector<std::string> answers(1);
    for (char c : kept(list)) {
        if (c == '|') {
            // A separator after the eighth answer ends the list, and the text behind it is dropped
            // rather than joined to the eighth.
            if (answers.size() == DL_MAX_ANSWERS) break;
            answers.emplace_back();
        } else {
            answers.back() += c;
        }
    }
    return answers;
}

// The characters a command text puts on the line.
std::string translated(const std::string& text) {
    // Works on the kept text, so a caret whose partner lies beyond the 256th character counts as a
    // caret at the end.
    std::string s = kept(text), out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c == '!') {
            out += '\r';
        } else if (c == '^') {
            // A caret with nothing after it puts no character on the line.
            if (i + 1 >= s.size()) break;
            // The index moves on here, so the character after a caret loses its own meaning. "^M"
            // gives 77 - 64 = 13, while "^!" wraps to 225 and is sent as 97 after masking, not as
            // a carriage return.
            auto v = static_cast<uint8_t>(static_cast<uint8_t>(s[++i]) - 64);
            // Zero is tested before the top bit is removed: "^@" writes nothing, but a character
            // of 192 gives 128 and puts a zero byte on the line.
            if (v != 0) out += static_cast<char>(v & 0x7F);
        } else if (c != '~') {
            // Plain characters lose their top bit, so 0xC1 is expected as 0x41. A tilde reaches
            // neither branch and writes nothing.
            out += static_cast<char>(c & 0x7F);
        }
    }
    return out;
}

std::string textFrom(FuzzInput& in) {
    uint8_t how = in.byte();
    std::string text = in.text(80);
    if (how & 1) text = text + text + text + text;  // past the 256 kept characters
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testsupport::VirtualClock clock;
    FuzzInput in(data, size);
    // Removes any dialogue the previous input left in the table, so that a run depends on its own
    // bytes alone.
    std::memset(dlr::dialogueTable, 0, sizeof dlr::dialogueTable);

    uint8_t flags = in.byte();
    const int32_t port = in.byte() % 32;  // 24..31 lie outside the served ports
    const bool served = port < DL_PORT_COUNT;
    // With the flag set, the clock starts within 65535 ms of its 32-bit limit, so that time limits
    // can span the wrap.
    clock.set((flags & 1) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.u16()) : 1000u);
    ScriptedLine* line = &testsupport::openScriptedLine(port);

    // These variables are the test's own model of the dialogue. They change only when a start is
    // accepted or a character is taken, and the driver's results are compared with them.
    std::vector<std::string> answers;  // of the running or last wait
    std::string received;              // since that wait started
    std::string command;               // of the running or last send
    std::size_t writtenAtStart = 0;
    bool sendDisturbed = false;  // a refused write or a closed port
    // Refused writes queued on the line and not yet met by a PutChar.
    int putFailuresPending = 0, putCallsSeen = 0;
    // Each PutChar call since the last look uses up one queued refusal: with three pending and two
    // new calls, one remains. The count stops at zero because calls may outnumber refusals. Run it
    // before reading or raising the pending count.
    auto settlePutFailures = [&] {
        int calls = line ? line->count(LineCall::PutChar) : 0;
        putFailuresPending = std::max(0, putFailuresPending - (calls - putCallsSeen));
        putCallsSeen = calls;
    };
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        const dlr::DialogueSlot* slot = served ? &dlr::dialogueTable[port] : nullptr;
        // Taken before the operation, since a successful start changes the state. For an unserved
        // port it stays false, so starts there are expected to return 0.
        bool idle = slot != nullptr && slot->state == dlr::SlotState::Idle;  // a start is accepted
        switch (in.byte() % 11) {
            case 0: {
                // The limit is signed and multiplied by 8, which gives values from -262144 to
                // 262136, negative and zero limits included.
                auto limit = static_cast<int16_t>(in.u16());
                std::string list = textFrom(in);
                int32_t r = dlWaitFor(port, limit * 8, list.c_str());
                if (!idle) {
                    // A refused start must leave the model alone, because an earlier wait may
                    // still be running with its own answers.
                    FUZZ_CHECK(r == 0, "start on a busy or unserved slot");
                    break;
                }
                answers = answersOf(list);
                received.clear();
                FUZZ_CHECK(r == static_cast<int32_t>(answers.size()), "answer count");
                FUZZ_CHECK(dlResult(port) == 0, "result of a running wait");
                break;
            }
            case 1: {
                int32_t pace = static_cast<int8_t>(in.byte());
                std::string text = textFrom(in);
                int32_t r = dlSendTo(port, pace, text.c_str());
                FUZZ_CHECK(r == (idle ? 1 : 0), "dlSendTo result");
                if (r == 1) {
                    settlePutFailures();
                    command = text;
                    // The line keeps what earlier sends wrote, so the start position is needed to
                    // pick out this command's characters.
                    writtenAtStart = line ? line->written().size() : 0;
                    // Refusals queued before the start can still hit this send, so they count
                    // against it as well as those added later.
                    sendDisturbed = line == nullptr || putFailuresPending > 0;
                }
                break;
            }
            case 2: {
                int32_t r = dlQuiet(port, static_cast<int16_t>(in.u16()));
                FUZZ_CHECK(r == (idle ? 1 : 0), "dlQuiet result");
                break;
            }
            case 3:
                if (line) line->feed(in.text(32));
                break;
            case 4:
                for (int i = in.byte() % 16; i >= 0; --i) {
                    // State and waiting input are noted before the call, because the driver may
                    // finish the dialogue in the same step and its result belongs to the state it
                    // started from.
                    auto before = slot ? slot->state : dlr::SlotState::Idle;
                    std::size_t pending = line ? line->pendingIncoming() : 0;
                    int32_t r = dlDriver(port);
                    std::size_t taken = pending - (line ? line->pendingIncoming() : 0);
                    switch (before) {
                        case dlr::SlotState::Idle:
                            FUZZ_CHECK(r == 0 && taken == 0, "driver on an idle slot");
                            break;
                        case dlr::SlotState::WaitingForAnswer:
                            FUZZ_CHECK(taken <= 1, "more than one character per step");
                            if (taken == 1) {
                                // Received bytes come back as 0 to 255, so a byte of 0xFF stays
                                // distinct from -1, which means nothing arrived.
                                FUZZ_CHECK(r >= 0 && r <= 255, "received character");
                                received += static_cast<char>(r);
                            } else {
                                // Without a character the wait either goes on with -1 or has ended
                                // with 0 and an idle slot.
                                FUZZ_CHECK(
                                    r == -1 || (r == 0 && slot->state == dlr::SlotState::Idle),
                                    "answer wait value");
                            }
                            // An idle slot with a nonzero result means an answer was recognised; a
                            // wait that ended without one leaves 0. The result less
                            // DL_RESULT_ANSWER0 is the position in the list, counted from zero.
                            if (slot->state == dlr::SlotState::Idle && slot->result != 0) {
                                int k = slot->result - DL_RESULT_ANSWER0;
                                FUZZ_CHECK(k >= 0 && k < static_cast<int>(answers.size()),
                                           "answer number");
                                const std::string& answer = upper(answers[k]);
                                std::string got = upper(received);
                                // The received text must end with the answer, ignoring case. For
                                // "ok" after "xxOK" the comparison starts at 4 - 2 = 2. An empty
                                // answer is excluded because it would match any text.
                                FUZZ_CHECK(!answer.empty() && got.size() >= answer.size() &&
                                               got.compare(got.size() - answer.size(),
                                                           answer.size(), answer) == 0,
                                           "answer recognised that did not arrive");
                            }
                            break;
                        case dlr::SlotState::Sending:
                            FUZZ_CHECK(r == -1 || r == 0, "send value");
                            if (r == 0) {
                                FUZZ_CHECK(
                                    slot->state == dlr::SlotState::Idle && dlResult(port) == 1,
                                    "finished send");
                                // After a refused write or a closed port the text may be
                                // incomplete, so the exact comparison is left out then.
                                if (!sendDisturbed && line) {
                                    std::string sent = line->written().substr(writtenAtStart);
                                    FUZZ_CHECK(sent == translated(command),
                                               fuzzsupport::hex(sent) + " for " +
                                                   fuzzsupport::hex(command));
                                }
                            }
                            break;
                        case dlr::SlotState::WaitingForQuiet:
                            FUZZ_CHECK(r == -1 || (r == 0 && dlResult(port) == 1), "quiet value");
                            break;
                    }
                }
                break;
            case 5: {
                int32_t result = dlResult(port);
                // A break stops the dialogue but must keep the result that was there before it.
                FUZZ_CHECK(dlBreak(port) == 0 && dlResult(port) == result, "dlBreak");
                break;
            }
            case 6:
                clock.advance(in.u16());
                break;
            case 7:
                if (line) {
                    bool put = in.flag();
                    line->failNext(put ? LineCall::PutChar : LineCall::GetChar,
                                   kFailureCodes[in.byte() % 5]);
                    // Only refused writes disturb a send; a failing GetChar leaves the comparison
                    // in force. Settling comes first, so that calls made before this refusal was
                    // queued are not counted against it.
                    if (put) {
                        settlePutFailures();
                        ++putFailuresPending;
                        sendDisturbed = true;
                    }
                }
                break;
            case 8: {
                int32_t result = dlResult(port);
                FUZZ_CHECK(result == (slot ? slot->result : 0), "dlResult");
                // 0 stands for no result, 1 for a finished send or quiet wait, and 48 to 55 leave
                // room for the eight possible answers.
                FUZZ_CHECK(result == 0 || result == 1 || (result >= 48 && result <= 55),
                           "result range");
                FUZZ_CHECK(dlDebug(static_cast<intptr_t>(in.u32())) == 0, "dlDebug");
                break;
            }
            case 9: {  // calls for ports that are not served change nothing
                // Gives multiples of 4 from -512 to 508. Those that fall on served ports, 0 to 20,
                // are moved up by 24 and become 24 to 44.
                int32_t other = static_cast<int8_t>(in.byte()) * 4;
                if (other >= 0 && other < DL_PORT_COUNT) other += DL_PORT_COUNT;
                FUZZ_CHECK(dlDriver(other) == 0 && dlResult(other) == 0 && dlBreak(other) == 0 &&
                               dlSendTo(other, 0, "AT") == 0 && dlQuiet(other, 1) == 0 &&
                               dlWaitFor(other, 1, "OK") == 0,
                           "unserved port");
                break;
            }
            case 10:  // the port goes away under the dialogue, or comes back
                if (line) {
                    ClosePort(port);
                    line = nullptr;
                    sendDisturbed = true;
                } else {
                    line = &testsupport::openScriptedLine(port);
                    // The new line counts its calls from zero and has no refusals queued, so both
                    // counters start again with it.
                    putFailuresPending = putCallsSeen = 0;
                }
                break;
        }
    }
    // Ends whatever dialogue is still running while the port is still in its last state, then
    // closes the port if it is open.
    dlBreak(port);
    if (line) ClosePort(port);
    if (fuzzsupport::verbose()) std::fprintf(stderr, "dialogue: result=%d\n", dlResult(port));
    return 0;
}
