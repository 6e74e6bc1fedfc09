// SPDX-License-Identifier: MIT
// Fuzzes the ZMODEM sender (states 401-410) against a hostile receiver:
// arbitrary settings and file lists, then an arbitrary sequence of line
// bytes, hex and binary headers of every type (damaged or not), ZRINIT with
// any flags and buffer size, ZRPOS anywhere in or beyond the file, data
// subpackets, CAN runs, clock steps, driver calls, line failures, restarts,
// aborts and a port closed under the transfer. Afterwards the sender has
// created nothing, no file is left open, the port is idle, and the counts it
// reports stay within the files it was given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/driver_burst.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/virtual_clock.h"
#include "tests/zmodem/frame_script.h"
#include "zmodem/zmt64.h"

using fuzzsupport::FuzzInput;
using fuzzsupport::Sandbox;
using testsupport::LineCall;
using testsupport::ScriptedLine;

namespace {

constexpr int kMaxOps = 256;
constexpr int kMaxDriverCalls = 1500;
constexpr int kDrainCalls = 16;
// Includes an empty file, a single byte, and sizes on, below and above the 1024-byte subpacket.
// The largest, 9000, is repeated as the position limit in checkQueries and in the ZRPOS list, so
// the three must change together.
constexpr std::size_t kSourceSizes[] = {0, 1, 1000, 1024, 3000, 9000};
constexpr int kSourceCount = sizeof kSourceSizes / sizeof kSourceSizes[0];
// Names beyond the sources: missing, empty, outside the directory.
const char* const kExtraNames[] = {"missing", "", "../outside", "s1/"};
// The 4 is the length of kExtraNames; a name added there is never chosen until this grows.
constexpr int kNameCount = kSourceCount + 4;
// GetChar and PutChar join the six calls here, so the selecting modulus is 8.
constexpr LineCall kFailingCalls[] = {LineCall::GetBlock, LineCall::PutBlock, LineCall::RxQue,
                                      LineCall::TxQue,    LineCall::RxFlush,  LineCall::TxFlush,
                                      LineCall::GetChar,  LineCall::PutChar};
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105, -102};
constexpr uint8_t kEnds[] = {zmt::kZcrce, zmt::kZcrcg, zmt::kZcrcq, zmt::kZcrcw};
// Header types a receiver sends, the rest being rarer.
constexpr uint8_t kReceiverTypes[] = {zmt::kZrinit, zmt::kZrpos,     zmt::kZack,   zmt::kZskip,
                                      zmt::kZnak,   zmt::kZfin,      zmt::kZabort, zmt::kZferr,
                                      zmt::kZcrc,   zmt::kZchallenge};

// Takes 0 to kNameCount - 1: 0 to 5 give "s0" to "s5", 6 gives "missing" and 7 the empty name.
std::string sourceName(int i) {
    return i < kSourceCount ? "s" + std::to_string(i) : kExtraNames[i - kSourceCount];
}

// Only valid for the real sources, 0 to kSourceCount - 1, as it indexes kSourceSizes. The bytes
// are the same on every run, so a saved input replays exactly.
std::string sourceContent(int i) {
    std::string out(kSourceSizes[i], '\0');
    // Each file gets its own seed; i + 1 keeps the first one from being 0.
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Applied to each zmDriver result; negative values and the receiver's 501 range count as failures.
bool validDriverResult(int32_t r) {
    return r == 0 || (r >= 401 && r <= 411);
}

// Besides the text queries, this holds the sender's counters to what it was given. listed is the
// number of non-empty names in the batch, and restarts reuse the same names, so one value is right
// for the whole input.
void checkQueries(int32_t port, FuzzInput& in, int listed) {
    char buffer[300];
    int32_t size = static_cast<int32_t>(in.byte() % 101) - 2;
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = zmGetMessage(port, buffer, size);
    FUZZ_CHECK(n >= 0 && n <= 80, "zmGetMessage count " + std::to_string(n));
    if (size > 1) FUZZ_CHECK(buffer[n] == '\0' && n <= size - 1, "zmGetMessage text");
    n = zmGetFileName(port, buffer, size);
    FUZZ_CHECK(n >= 0 && n <= 255, "zmGetFileName length");
    int32_t position = zmGetParameter(port, ZM_GET_POSITION);
    // A ZRPOS may ask for any 32-bit offset, but the reported position must not follow it past the
    // largest source.
    FUZZ_CHECK(position >= 0 && position <= 9000, "position " + std::to_string(position));
    int32_t done = zmGetParameter(port, ZM_GET_FILES_DONE);
    int32_t skipped = zmGetParameter(port, ZM_GET_FILES_SKIPPED);
    // An inequality, because files may still be waiting when the query comes; the exact sum is
    // checked only after a successful end.
    FUZZ_CHECK(done >= 0 && skipped >= 0 && done + skipped <= listed,
               "files done " + std::to_string(done) + ", skipped " + std::to_string(skipped));
    zmGetParameter(port, static_cast<int32_t>(in.byte() % 24) - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox& box = Sandbox::instance();
    // A static initialiser runs once per process, so the sources are written before the first
    // input and shared by all later ones.
    static bool provided = [] {
        for (int i = 0; i < kSourceCount; ++i) box.provideSource(sourceName(i), sourceContent(i));
        return true;
    }();
    (void)provided;
    static testsupport::VirtualClock clock;
    FuzzInput in(data, size);

    uint8_t flags = in.byte();
    uint32_t timeUnit = in.byte();
    timeUnit = timeUnit == 0 ? 1000 : timeUnit * 4;
    const int32_t port = in.byte();
    FUZZ_CHECK(zmAcquire(port, port) == 0, "zmAcquire");
    zmSetParameter(port, ZM_SET_TIME_UNIT, static_cast<int32_t>(timeUnit));
    zmSetParameter(port, ZM_SET_RETRY_LIMIT, in.byte() % 12 + 1);
    zmSetParameter(port, ZM_SET_STARTUP_TIMEOUT, in.byte() % 30 + 1);
    zmSetParameter(port, ZM_SET_CRC32, flags & 1);
    // Sizes run from 32 to 2072 in steps of 8, so they also pass the usual 1024. The extra byte is
    // read only when the flag is set.
    zmSetParameter(port, ZM_SET_SUBPACKET_SIZE, (flags & 2) ? 32 + in.byte() * 8 : 1024);
    // Either no window or any value up to 65535, which can be far smaller than one subpacket or
    // larger than every source.
    zmSetParameter(port, ZM_SET_WINDOW, (flags & 4) ? in.u16() : 0);
    zmSetParameter(port, ZM_SET_WAIT_FACTOR, in.byte() % 20 + 1);
    zmDebug((flags >> 5) & 3);
    FUZZ_CHECK(zmSetString(port, ZM_STRING_DIRECTORY, box.sources().c_str()) > 1, "directory");
    // Starting close to the 32-bit limit lets the sender's timeouts cross the wrap to 0.
    clock.set((flags & 8) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.byte()) * 997u : 1000u);
    clock.clearSleeps();

    // Up to four names; an empty one stands for no file.
    int count = in.byte() % 4 + 1;
    int listed = 0;
    std::string names;
    for (int i = 0; i < count; ++i) {
        std::string name = sourceName(in.byte() % kNameCount);
        // The comma is added even around an empty name, so the list can have leading, trailing or
        // doubled commas. Picks 0, 7 and 1 give "s0,,s1" with listed at 2; a single pick of 7
        // gives an empty list with listed at 0.
        names += (i > 0 ? "," : "") + name;
        if (!name.empty()) ++listed;
    }
    int32_t options = in.byte() & 7;

    ScriptedLine* line = &testsupport::openScriptedLine(port);
    FUZZ_CHECK(zmStartTx(port, names.c_str(), options) == 1, "zmStartTx");

    // One count serves the whole input: every burst gets it together with the limit of 1500.
    int driverCalls = 0;
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        zmtest::Frames frames;
        switch (in.byte() % 13) {
            case 0:  // raw line bytes
                if (line) line->feed(in.text(64));
                break;
            case 1: {  // a header, hex or binary, of any type
                uint8_t b = in.byte();
                // Without the flag, only types a receiver plausibly sends are drawn, so more
                // inputs get deep into a transfer. The sizeof equals the number of entries because
                // each is one byte.
                uint8_t type = (b & 16) ? static_cast<uint8_t>(in.byte() % 22)
                                        : kReceiverTypes[in.byte() % sizeof kReceiverTypes];
                uint32_t position = (b & 8) ? in.u16() : in.u32();
                if (b & 1) {
                    frames.hex(type, position);
                } else {
                    frames.binary(type, position);
                }
                if (b & 2) frames.damageLast();
                if (line) line->feed(frames.str());
                break;
            }
            case 2: {  // ZRINIT with any flags and buffer size
                uint8_t flagsByte = in.byte();
                // ZRINIT carries flags and a buffer size where other headers carry a position, so
                // it is built by its own call. Any buffer size from 0 to 65535 can be announced.
                frames.hexFlags(zmt::kZrinit, flagsByte, in.u16());
                if (line) line->feed(frames.str());
                break;
            }
            case 3: {  // ZRPOS at the start, the end, just past it, or anywhere
                uint8_t b = in.byte();
                // The last entry is read from the input whichever one is chosen, so this operation
                // uses the same bytes every time. The others are the source sizes and 9001, one
                // past the end of the largest.
                uint32_t sizes[] = {0, 1, 1000, 1024, 3000, 9000, 9001, in.u32()};
                frames.hex(zmt::kZrpos, sizes[b & 7]);
                if (line) line->feed(frames.str());
                break;
            }
            case 4: {  // a data subpacket with one of the four ends
                uint8_t b = in.byte();
                // Data has to follow a header that announces it. ZSINIT normally travels from
                // sender to receiver, so here it reaches the wrong side.
                frames.binary(zmt::kZsinit, 0).data(in.text(100), kEnds[b & 3]);
                if (line) line->feed(frames.str());
                break;
            }
            case 5:  // CAN runs
                if (line) line->feed(std::string(in.byte() % 8 + 1, '\x18'));
                break;
            case 6:
                // Byte 16 with a unit of 400 gives 801 ticks; a zero byte still moves the clock by
                // 1.
                clock.advance(in.byte() * timeUnit / 8 + 1);
                break;
            case 7:
                fuzzsupport::driverBurst(
                    in, driverCalls, kMaxDriverCalls, "zmDriver", [&] { return zmDriver(port); },
                    validDriverResult);
                break;
            case 8:
                if (line)
                    line->failNext(kFailingCalls[in.byte() % 8], kFailureCodes[in.byte() % 6]);
                break;
            case 9:
                checkQueries(port, in, listed);
                break;
            case 10:
                // The names stay the same and only the options change, which keeps listed right
                // for the later checks.
                FUZZ_CHECK(zmStartTx(port, names.c_str(), in.byte() & 7) == 1, "restart");
                break;
            case 11:
                FUZZ_CHECK(zmAbort(port) == 0, "zmAbort");
                break;
            case 12:
                // Closing under a running transfer and opening again later share one operation.
                // The pointer is dropped with the port, so nothing is fed to a closed line.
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

    // Stops as soon as the state is 0, so a finished sender is not stepped again and its result
    // and counts stay as they ended.
    for (int i = 0; i < kDrainCalls && zmGetParameter(port, ZM_GET_STATE) != 0; ++i) {
        int32_t r = zmDriver(port);
        FUZZ_CHECK(validDriverResult(r), "zmDriver result " + std::to_string(r));
        clock.advance(300 * timeUnit);
    }
    int32_t result = zmGetParameter(port, ZM_GET_RESULT);
    // Runs before the abort, so the counters are checked once more as the transfer left them.
    checkQueries(port, in, listed);
    // The state is tested too, because a sender still busy after the drain has no final result to
    // judge. With listed at 3, two sent and one skipped pass, while two sent and none skipped
    // fail.
    if (zmGetParameter(port, ZM_GET_STATE) == 0 && result == 0) {
        // A batch that ended well accounted for every file it was given.
        int32_t done = zmGetParameter(port, ZM_GET_FILES_DONE);
        int32_t skipped = zmGetParameter(port, ZM_GET_FILES_SKIPPED);
        FUZZ_CHECK(done + skipped == listed, "success with " + std::to_string(done) + " sent, " +
                                                 std::to_string(skipped) + " skipped of " +
                                                 std::to_string(listed));
    }
    FUZZ_CHECK(zmAbort(port) == 0 && zmGetParameter(port, ZM_GET_STATE) == 0, "abort");
    char message[128];
    int32_t n;
    // checkQueries took at most one message per call and perhaps with too small a size, so the
    // rest are read here with room for the full 80 characters.
    while ((n = zmGetMessage(port, message, sizeof message)) > 0) {
        FUZZ_CHECK(n <= 80 && std::strlen(message) == static_cast<size_t>(n), "message length");
    }
    FUZZ_CHECK(zmRelease() == 0, "zmRelease");
    if (line) ClosePort(port);
    std::vector<std::string> files = box.checkAndEmpty();
    // A sender only reads, so even one file found is a failure. The second test for an empty list
    // keeps files[0] from being read when there is none.
    FUZZ_CHECK(files.empty(), "the sender created " + (files.empty() ? "" : files[0]));
    if (fuzzsupport::verbose()) std::fprintf(stderr, "zmodem send: result=%d\n", result);
    // Comes last, when the abort, the release and the close have all had their chance to give up
    // open files.
    box.checkNoFileOpen();
    return 0;
}
