// SPDX-License-Identifier: MIT
// Fuzzes the text transfer: a capture (and, as a second mode, a send) with
// arbitrary settings, then arbitrary line bytes, flow-control and cancel
// characters, clock steps, driver calls, line failures, aborts, restarts,
// re-initialisation and a port closed under the transfer. Checks that a
// capture that ends normally stored exactly the characters that arrived
// before its end character or CAN, that a send that ends normally put
// exactly its file (and end character) on the line, and that no file stays
// open or appears outside the private directory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/driver_burst.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "text_transfer/text_transfer.h"
#include "text_transfer/tln64.h"

using fuzzsupport::FuzzInput;
using fuzzsupport::Sandbox;
using testsupport::LineCall;
using testsupport::ScriptedLine;

namespace {

constexpr int kMaxOps = 256;
constexpr int kMaxDriverCalls = 3000;
constexpr int kDrainCalls = 64;
constexpr std::size_t kSourceSizes[] = {0, 5, 100, 1500};
constexpr LineCall kFailingCalls[] = {LineCall::GetChar, LineCall::PutChar, LineCall::RxQue};
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105};

std::string sourceContent(int i) {
    // Text with line ends, and now and then a flow-control or cancel byte:
    // to a text send they are all just data.
    static const char alphabet[] = "abc de\r\nXY\x11\x13\x18\x00\x1a";
    std::string out(kSourceSizes[i], '\0');
    uint32_t x = 2654435761u * static_cast<uint32_t>(i + 7);
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = alphabet[(x >> 24) % (sizeof alphabet - 1)];
    }
    return out;
}

std::string sourceName(int i) {
    return "t" + std::to_string(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox& box = Sandbox::instance();
    static bool provided = [] {
        for (int i = 0; i < 4; ++i) box.provideSource(sourceName(i), sourceContent(i));
        return true;
    }();
    (void)provided;
    static testsupport::VirtualClock clock;
    static const std::string capturePath = box.inbox() + "capture.txt";
    FuzzInput in(data, size);

    tln::closeTransferFile();
    tln::context() = tln::TextTransfer{};

    uint8_t flags = in.byte();
    const bool sending = (flags & 1) != 0;
    const int32_t flowControl = (flags & 2) ? 1 : 0;
    const int32_t echo = (flags & 4) ? 1 : 0;
    const bool initialised = (flags & 8) == 0;
    const int32_t port = in.byte();
    const int32_t rxQueueSize = static_cast<int16_t>(in.u16());
    const int32_t endChar = in.byte();
    const int32_t firstWait = static_cast<int8_t>(in.byte());
    const int32_t quiet = static_cast<int8_t>(in.byte());
    const int32_t pace = static_cast<int8_t>(in.byte());
    const int source = in.byte() % 4;
    const std::string sourcePath = box.sources() + sourceName(source);
    // Mostly the usual names; now and then none, or one too long to keep.
    std::string name = sending ? sourcePath : capturePath;
    uint8_t nameChoice = in.byte();
    if (nameChoice == 1) name.clear();
    if (nameChoice == 2) name += std::string(300, 'n');
    clock.set((flags & 0x10) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.u16()) : 1000u);
    clock.clearSleeps();

    ScriptedLine* line = &testsupport::openScriptedLine(port);
    if (initialised) FUZZ_CHECK(tlInit(port, rxQueueSize, flowControl) == flowControl, "tlInit");
    auto start = [&] {
        const char* text = nameChoice == 3 ? nullptr : name.c_str();
        if (sending) {
            tlStartTx(text, pace, endChar, echo);
        } else {
            tlStartRx(text, endChar, firstWait, quiet, echo);
        }
    };
    start();

    std::string fed;  // arrived since the capture's start flushed the line
    // Characters that arrive once the capture is ending (305) or over are
    // not its text; those before its first step (300) are flushed by it.
    auto arrive = [&](const std::string& bytes) {
        if (line == nullptr) return;
        line->feed(bytes);
        int32_t state = tlGetParameter(TL_PARAM_STATE);
        if (state >= 301 && state <= 304) fed += bytes;
    };
    int driverCalls = 0;
    bool natural = initialised;
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.byte() % 12) {
            case 0:
                arrive(in.text(64));
                break;
            case 1: {
                const char choices[] = {0x11, 0x13, 0x18, '\n', '\r', static_cast<char>(endChar)};
                std::size_t n = in.byte() % 4 + 1;
                arrive(std::string(n, choices[in.byte() % 6]));
                break;
            }
            case 2:
                fuzzsupport::driverBurst(in, driverCalls, kMaxDriverCalls, "tlDriver", tlDriver,
                                         [](int32_t r) { return r == 0 || r == 1; });
                break;
            case 3:
                clock.advance(in.byte());
                break;
            case 4:
                clock.advance(in.byte() * 256u);
                break;
            case 5:
                natural = false;
                if (line)
                    line->failNext(kFailingCalls[in.byte() % 3], kFailureCodes[in.byte() % 5]);
                break;
            case 6:
                natural = false;
                FUZZ_CHECK(tlAbort() == 0 && tlGetParameter(TL_PARAM_STATE) == TL_STATE_IDLE,
                           "tlAbort");
                FUZZ_CHECK(tln::context().fileHandle == -1, "file open after tlAbort");
                break;
            case 7: {
                char buffer[160];
                int32_t bufferSize = static_cast<int32_t>(in.byte() % 150) - 3;
                std::memset(buffer, 'x', sizeof buffer);
                int32_t r = tlGetMessage(buffer, bufferSize);
                FUZZ_CHECK(r == 0 || r == 1, "tlGetMessage result");
                if (r == 1 && bufferSize >= TL_MESSAGE_SIZE) {
                    FUZZ_CHECK(std::memchr(buffer, '\0', TL_MESSAGE_SIZE) != nullptr,
                               "message without end");
                }
                FUZZ_CHECK(bufferSize < 0 || buffer[bufferSize] == 'x',
                           "message written past its buffer");
                int32_t n = tlGetFileName(buffer, bufferSize);
                FUZZ_CHECK(n <= TL_MAX_FILE_NAME && n <= bufferSize, "tlGetFileName");
                break;
            }
            case 8:
                tlGetParameter(static_cast<int8_t>(in.byte()));
                break;
            case 9:
                natural = false;
                start();
                break;
            case 10:
                natural = false;
                tlInit(port, static_cast<int16_t>(in.u16()), flowControl);
                FUZZ_CHECK(tln::context().fileHandle == -1, "file open after tlInit");
                break;
            case 11:
                natural = false;
                if (line) {
                    ClosePort(port);
                    line = nullptr;
                } else {
                    line = &testsupport::openScriptedLine(port);
                }
                break;
        }
        clock.clearSleeps();
    }

    // Silence ends a capture; a send runs to its end.
    for (int i = 0; i < kDrainCalls && tlGetParameter(TL_PARAM_STATE) != TL_STATE_IDLE; ++i) {
        int32_t r = tlDriver();
        FUZZ_CHECK(r == 0 || r == 1, "tlDriver result");
        clock.advance(200000);
    }
    const bool finished = tlGetParameter(TL_PARAM_STATE) == TL_STATE_IDLE;
    const int32_t result = tlGetParameter(TL_PARAM_RESULT);
    const int32_t count = tlGetParameter(TL_PARAM_BYTES);
    FUZZ_CHECK(!finished || tln::context().fileHandle == -1, "file open after the end");
    if (natural && finished && result == 0 && line != nullptr && nameChoice > 3) {
        if (sending) {
            std::string content = sourceContent(source);
            std::string written = line->written();
            FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= content.size(),
                       "count sent");
            std::string expected = content.substr(0, static_cast<std::size_t>(count));
            // All of it, with the end character; or cut short by the receiver's cancel.
            if (static_cast<std::size_t>(count) == content.size() && (endChar & 0xFF) != 0) {
                expected += static_cast<char>(endChar);
            }
            FUZZ_CHECK(written == expected, "sent " + std::to_string(written.size()) + " of " +
                                                std::to_string(expected.size()));
        } else {
            std::string stored = testsupport::readFile(capturePath);
            FUZZ_CHECK(static_cast<std::size_t>(count) == stored.size(), "count captured");
            FUZZ_CHECK(fed.compare(0, stored.size(), stored) == 0, "captured text");
            for (char c : stored) {
                FUZZ_CHECK(c != static_cast<char>(endChar) && c != 0x18, "end or cancel stored");
            }
            FUZZ_CHECK(stored.size() == fed.size() ||
                           fed[stored.size()] == static_cast<char>(endChar) ||
                           fed[stored.size()] == 0x18,
                       "capture ended early");
            for (char c : line->written()) FUZZ_CHECK(c == 0x11 || c == 0x13, "capture wrote data");
        }
    }
    tlAbort();
    char message[TL_MESSAGE_SIZE];
    while (tlGetMessage(message, sizeof message) == 1) {
        FUZZ_CHECK(std::strlen(message) < sizeof message, "message length");
    }
    if (line) ClosePort(port);
    if (fuzzsupport::verbose()) {
        std::fprintf(stderr, "%s: finished=%d result=%d count=%d\n", sending ? "send" : "capture",
                     finished, result, count);
    }
    box.checkAndEmpty();
    box.checkNoFileOpen();
    return 0;
}
