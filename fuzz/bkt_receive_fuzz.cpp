// SPDX-License-Identifier: MIT
// Fuzzes the block-transfer receiver (states 300-313): arbitrary settings,
// then an arbitrary sequence of line bytes, well-formed and damaged packets
// (packet 0 names and sizes included), clock steps, driver calls, line
// failures, restarts, aborts and a port closed under the transfer. Files go
// to a private directory; afterwards nothing may exist outside it, no
// descriptor may be left open and the port must be idle.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "fuzz/driver_burst.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/plk64.h"
#include "tests/support/line_packets.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

using fuzzsupport::FuzzInput;
using fuzzsupport::Sandbox;
using testsupport::LineCall;
using testsupport::ScriptedLine;

namespace {

// Bounds the operations taken from one input; the loop also stops as soon as the input bytes run
// out, so a short input makes fewer.
constexpr int kMaxOps = 256;
// A budget for the whole input: the count of calls is kept across bursts. The drain calls after
// the loop are not counted in it.
constexpr int kMaxDriverCalls = 1500;
constexpr int kDrainCalls = 12;
// The failure operation picks from this table and the next with a byte modulo 6, so a changed
// length needs the same change there.
constexpr LineCall kFailingCalls[] = {LineCall::GetChar, LineCall::PutChar, LineCall::GetBlock,
                                      LineCall::RxQue,   LineCall::Cts,     LineCall::TxQue};
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105, -102};
// Written as single characters, not as a string literal, so that sizeof gives exactly the eight
// entries without a terminating zero.
constexpr char kControlChars[] = {
    testsupport::kEot, testsupport::kCan, testsupport::kAck, testsupport::kNak, 'C', 'G',
    testsupport::kSoh, testsupport::kStx};
// Picked with a byte modulo 8, which must stay equal to the number of entries.
constexpr int32_t kSettingCodes[] = {52, 53, 54, 55, 1001, 1002, 1003, 7};

// A checksum packet when checksum, else one with a CRC-16.
testsupport::Check checkOf(bool checksum) {
    return checksum ? testsupport::Check::Sum : testsupport::Check::Crc;
}

// The one list of results accepted from bkDriver, used for the bursts and for the drain loop
// alike; a new state or return code has to be added here.
bool validDriverResult(int32_t r) {
    return r == 0 || r == BK_DRIVER_HOLD || r == BK_TIMED_OUT || (r >= 300 && r <= 313);
}

void checkQueries(int32_t port, FuzzInput& in) {
    char buffer[100];
    int32_t size = static_cast<int32_t>(in.byte() % 101) - 2;  // -2..98
    // The fill is not zero, so a terminator found at buffer[n] below was really written by the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = bkGetMessage(port, buffer, size);
    FUZZ_CHECK(n >= 0 && n <= 80, "bkGetMessage count " + std::to_string(n));
    // Sizes below 2 have no room for a character and its terminator, so only the count is checked
    // for them. The terminator is tested before strlen, which therefore stops inside the buffer.
    if (size > 1) {
        FUZZ_CHECK(
            n <= size - 1 && buffer[n] == '\0' && std::strlen(buffer) == static_cast<size_t>(n),
            "bkGetMessage text");
    }
    std::memset(buffer, 'x', sizeof buffer);
    n = bkGetFileName(port, buffer, size);
    // Unlike a message, a name may fill the whole size, so no terminator is expected here.
    FUZZ_CHECK(n >= 0 && n <= (size > 0 ? size : 0), "bkGetFileName count");
    FUZZ_CHECK(n <= 255 || size <= 0, "receive name longer than 255");
    bkGetParameter(port, static_cast<int32_t>(in.byte() % 20) - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The sandbox and the clock outlive a single input. Each run therefore sets the clock anew and
    // empties the sandbox at its end, or one input would influence the next.
    static Sandbox& box = Sandbox::instance();
    static testsupport::VirtualClock clock;
    FuzzInput in(data, size);

    // Settings.
    uint8_t flags = in.byte();
    uint8_t more = in.byte();
    // The literal is split because "\x15C" would be read as one longer hex escape. Values 0, 1 and
    // 2 give 0x15, 'C' and 'G'; 3 hits the terminating zero and is replaced by an arbitrary byte.
    char ncg =
        "\x15"
        "CG"[flags & 3];
    if ((flags & 3) == 3) ncg = static_cast<char>(in.byte());
    const bool batch = (flags & 4) != 0;
    const bool checksum = static_cast<uint8_t>(ncg) == 0x15;
    uint32_t timeUnit = in.byte();
    // Gives 1000 or a multiple of 4 from 4 to 1020, never 0.
    timeUnit = timeUnit == 0 ? 1000 : timeUnit * 4;
    const int32_t port = in.byte();

    bkt::restoreDefaultSettings();
    FUZZ_CHECK(bkAcquire(port, port) == 0, "bkAcquire");
    bkSetParameter(port, BK_SET_TIME_UNIT, static_cast<int32_t>(timeUnit));
    bkSetParameter(port, BK_SET_RX_CHAR_FACTOR, in.byte());
    bkSetParameter(port, BK_SET_RETRY_FACTOR, in.byte() % 10 + 1);
    bkSetParameter(port, BK_SET_SHORT_PACKET_NAK, (flags & 8) ? 0 : 1);
    bkDebug((flags >> 5) & 3);
    FUZZ_CHECK(bkSetString(port, BK_STRING_DIRECTORY, box.inbox().c_str()) > 1, "directory");
    if (more & 1) FUZZ_CHECK(bkSetString(port, BK_STRING_LOG, box.logPath().c_str()) > 0, "log");
    // Half of the inputs start shortly before the 32-bit clock wraps, so that deadlines can fall
    // beyond the wrap: a byte of 10 starts 9970 ticks before 0xFFFFFFFF.
    clock.set((more & 2) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.byte()) * 997u : 1000u);
    clock.clearSleeps();

    // Null while the port is closed; every operation that touches the line tests it first.
    ScriptedLine* line = &testsupport::openScriptedLine(port);
    line->setCts((flags & 0x10) == 0);
    FUZZ_CHECK(bkStartRx(port, "out.bin", ncg, batch ? 1 : 0) == 1, "bkStartRx");

    int driverCalls = 0;
    bool natural = true;  // no abort, restart or closed port in this input
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.byte() % 14) {
            case 0:  // raw line bytes
                if (line) line->feed(in.text(64));
                break;
            case 1: {  // a data packet, well-formed unless told otherwise
                uint8_t b = in.byte();
                int blockSize = (b & 1) ? 1024 : 128;
                // Random numbers would rarely match, so bit 16 takes the number from the
                // receiver's own record to get further into a transfer.
                int number = (b & 16) ? bkt::recordOf(port).packetNumber : in.byte();
                std::string whole = testsupport::packet(
                    number, in.text(255), checkOf((b & 2) ? !checksum : checksum), blockSize);
                // Flips one bit behind the three header bytes, after the check value was computed,
                // so the two disagree. With b = 0xA4 the mask is 1 << 5 and the offset lies in
                // 3..130.
                if (b & 4) whole[3 + in.byte() % blockSize] ^= static_cast<char>(1 << (b >> 5));
                // The new length is below the old one, so at least the last byte is missing.
                if (b & 8) whole.resize(in.byte() % whole.size());
                if (line) line->feed(whole);
                break;
            }
            case 2: {  // packet 0: name, zero byte, size text and whatever follows
                uint8_t b = in.byte();
                std::string text = in.text(200);
                if (line) {
                    line->feed(testsupport::packet(0, text, checkOf((b & 2) ? !checksum : checksum),
                                                   (b & 1) ? 1024 : 128, '\0'));
                }
                break;
            }
            case 3: {  // control characters
                char c = kControlChars[in.byte() % sizeof kControlChars];
                if (line) line->feed(std::string(in.byte() % 4 + 1, c));
                break;
            }
            case 4:
                clock.advance(in.byte());
                break;
            case 5:
                // Steps in eighths of a time unit, plus 1 to land just past a boundary: byte 8
                // with unit 1000 advances 1001.
                clock.advance(in.byte() * timeUnit / 8 + 1);
                break;
            case 6:
                fuzzsupport::driverBurst(
                    in, driverCalls, kMaxDriverCalls, "bkDriver", [&] { return bkDriver(port); },
                    validDriverResult);
                break;
            case 7:
                if (line) {
                    line->failNext(kFailingCalls[in.byte() % 6], kFailureCodes[in.byte() % 6]);
                }
                break;
            case 8:
                if (line) line->setCts(in.flag());
                break;
            case 9:
                checkQueries(port, in);
                break;
            case 10:  // a new start abandons the running transfer
                // The file may now stem from more than one start, so the whole-block check at the
                // end no longer applies.
                natural = false;
                FUZZ_CHECK(
                    bkStartRx(port, in.flag() ? "out.bin" : nullptr, ncg, batch ? 1 : 0) == 1,
                    "restart");
                break;
            case 11:
                natural = false;
                FUZZ_CHECK(bkAbort(port) == 0, "bkAbort");
                FUZZ_CHECK(bkt::recordOf(port).fileHandle == 0, "file open after bkAbort");
                break;
            case 12:  // the application closes the port under the transfer, or opens it again
                natural = false;
                if (line) {
                    ClosePort(port);
                    // Driver calls and queries go on with the port closed; only feeding and line
                    // settings pause until this operation opens it again.
                    line = nullptr;
                } else {
                    line = &testsupport::openScriptedLine(port);
                }
                break;
            case 13: {
                int32_t code = kSettingCodes[in.byte() % 8];
                // The cast makes half of the values negative, 0xFFFF becoming -1, and they arrive
                // in the middle of a transfer.
                bkSetParameter(port, code, static_cast<int16_t>(in.u16()));
                break;
            }
        }
        clock.clearSleeps();
    }

    // Let the time limits run out; a receiver that still waits for a sender
    // is then aborted by the application.
    for (int i = 0; i < kDrainCalls && bkGetParameter(port, BK_GET_STATE) != 0; ++i) {
        int32_t r = bkDriver(port);
        FUZZ_CHECK(validDriverResult(r), "bkDriver result " + std::to_string(r));
        // Past the longest wait a factor allows.
        clock.advance(64 * timeUnit);
    }
    // State and result are read before the abort below, so they describe how the transfer itself
    // ended.
    bool finished = bkGetParameter(port, BK_GET_STATE) == 0;
    int32_t result = bkGetParameter(port, BK_GET_RESULT);
    // A receiver still running may hold its file open; after the abort the same check has no
    // exception.
    FUZZ_CHECK(!finished || bkt::recordOf(port).fileHandle == 0, "file open after the end");
    FUZZ_CHECK(bkAbort(port) == 0 && bkGetParameter(port, BK_GET_STATE) == 0, "abort");
    FUZZ_CHECK(bkt::recordOf(port).fileHandle == 0, "file open after bkAbort");
    char message[128];
    int32_t n;
    while ((n = bkGetMessage(port, message, sizeof message)) > 0) {
        FUZZ_CHECK(n <= 80 && std::strlen(message) == static_cast<size_t>(n), "message length");
    }
    FUZZ_CHECK(bkRelease() == 0, "bkRelease");
    if (line) ClosePort(port);

    // Without batch mode a successful receive keeps whole blocks.
    if (natural && finished && result == 0 && !batch) {
        // Must come before checkAndEmpty removes the file. Both block sizes are multiples of 128,
        // so any mix passes: one of 1024 and two of 128 make 1280.
        std::string content = testsupport::readFile(box.inbox() + "out.bin");
        FUZZ_CHECK(content.size() % 128 == 0, "partial block stored");
    }
    std::vector<std::string> files = box.checkAndEmpty();
    if (fuzzsupport::verbose()) {
        std::fprintf(stderr, "receive: finished=%d result=%d files=%zu\n", finished, result,
                     files.size());
    }
    box.checkNoFileOpen();
    return 0;
}
