// SPDX-License-Identifier: MIT
// Fuzzes the ZMODEM receiver (states 501-506): arbitrary settings, then an
// arbitrary sequence of line bytes, hex and binary headers of every type
// (damaged or not), data subpackets with each end, ZFILE offers whose names
// try to leave the receive directory, CAN runs, clock steps, driver calls,
// line failures, restarts, aborts and a port closed under the transfer.
// Files go to a private directory; afterwards nothing may exist outside it,
// no descriptor may be left open and the port must be idle.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// One input runs at most 256 operations, so its cost stays bounded however long the data is.
constexpr int kMaxOps = 256;
constexpr int kMaxDriverCalls = 1500;
constexpr int kDrainCalls = 16;
// Separate bytes, each taken modulo 6, pick the call and the code, so any call can be paired with
// any code. A new entry in either table is reached only if its modulus grows too.
constexpr LineCall kFailingCalls[] = {LineCall::GetBlock, LineCall::PutBlock, LineCall::RxQue,
                                      LineCall::TxQue,    LineCall::RxFlush,  LineCall::TxFlush};
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105, -102};
// Indexed with the low two bits of a byte, so it must keep exactly four entries.
constexpr uint8_t kEnds[] = {zmt::kZcrce, zmt::kZcrcg, zmt::kZcrcq, zmt::kZcrcw};
// Names that must stay inside the receive directory, or be refused.
const char* const kNames[] = {"f.bin", "../up.bin", "/etc/abs.bin", "a\\b.bin", "..",
                              ".",     "",          "c:d.bin",      "x\x01y",   "name with blanks"};

bool validDriverResult(int32_t r) {
    return r == 0 || (r >= 501 && r <= 505);
}

// Safe to run between any two operations, since it needs no open line and only looks at what the
// queries return. The size runs from -2 (byte 0) to 98 (byte 100), so negative, zero and
// one-character sizes are tried, all well below the 300 bytes really there.
void checkQueries(int32_t port, FuzzInput& in) {
    char buffer[300];
    int32_t size = static_cast<int32_t>(in.byte() % 101) - 2;
    // With no zero byte in the buffer beforehand, the terminator tested below can only have been
    // written by zmGetMessage.
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = zmGetMessage(port, buffer, size);
    FUZZ_CHECK(n >= 0 && n <= 80, "zmGetMessage count " + std::to_string(n));
    // A size of 10, for example, allows at most 9 characters with the zero right after them. For
    // sizes up to 1 only the count is judged.
    if (size > 1) FUZZ_CHECK(buffer[n] == '\0' && n <= size - 1, "zmGetMessage text");
    std::memset(buffer, 'x', sizeof buffer);
    n = zmGetFileName(port, buffer, size);
    FUZZ_CHECK(n >= 0 && n <= 255, "zmGetFileName length");
    // strchr needs a terminated string and the buffer was just refilled with 'x', so an empty
    // literal is searched instead when there is no name or no room for one.
    FUZZ_CHECK(std::strchr(n > 0 && size > 1 ? buffer : "", '/') == nullptr || size <= 1,
               "received name with a separator");
    // Parameter numbers run from -2 to 21. The value is ignored: the call only has to survive any
    // number.
    zmGetParameter(port, static_cast<int32_t>(in.byte() % 24) - 2);
}

}  // namespace

// The settings are read from the input first, in a fixed order, and each later operation takes its
// own bytes. Adding, removing or moving a read therefore changes what every saved input does. The
// sandbox and the clock outlive the call, so each run has to end with the port idle and the
// directory emptied for the next one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox& box = Sandbox::instance();
    static testsupport::VirtualClock clock;
    FuzzInput in(data, size);

    uint8_t flags = in.byte();
    uint32_t timeUnit = in.byte();
    // Gives 4 to 1020 in steps of 4, or 1000 for a zero byte, so the unit is never 0.
    timeUnit = timeUnit == 0 ? 1000 : timeUnit * 4;
    const int32_t port = in.byte();
    FUZZ_CHECK(zmAcquire(port, port) == 0, "zmAcquire");
    zmSetParameter(port, ZM_SET_TIME_UNIT, static_cast<int32_t>(timeUnit));
    zmSetParameter(port, ZM_SET_RETRY_LIMIT, in.byte() % 12 + 1);
    zmSetParameter(port, ZM_SET_STARTUP_TIMEOUT, in.byte() % 30 + 1);
    zmSetParameter(port, ZM_SET_CRC32, flags & 1);
    zmSetParameter(port, ZM_SET_RX_BUFFER, (flags & 2) ? 1024 : 0);
    zmDebug((flags >> 5) & 3);
    FUZZ_CHECK(zmSetString(port, ZM_STRING_DIRECTORY, box.inbox().c_str()) > 1, "directory");
    // With the flag set the clock starts at most 254235 ticks (255 * 997) below the 32-bit limit,
    // so timeouts can straddle the wrap to 0.
    clock.set((flags & 4) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.byte()) * 997u : 1000u);
    clock.clearSleeps();

    // Null while the port is closed; every use below tests it first.
    ScriptedLine* line = &testsupport::openScriptedLine(port);
    int32_t options = (flags >> 3) & 3;
    FUZZ_CHECK(zmStartRx(port, options) == 1, "zmStartRx");

    int driverCalls = 0;
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        zmtest::Frames frames;
        switch (in.byte() % 12) {
            case 0:  // raw line bytes
                // With the port closed no text is taken, so those input bytes become the next
                // operations.
                if (line) line->feed(in.text(64));
                break;
            case 1: {  // a header, hex or binary, of any type
                uint8_t b = in.byte();
                // Reaches 0 to 21, two past the highest frame type ZMODEM defines, so unknown
                // types occur as well.
                uint8_t type = static_cast<uint8_t>(in.byte() % 22);
                // The 16-bit form keeps many positions small enough to be plausible; the 32-bit
                // form reaches the whole range.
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
            case 2: {  // a data subpacket with one of the four ends
                uint8_t b = in.byte();
                frames.binary(zmt::kZdata, 0).data(in.text(200), kEnds[b & 3]);
                std::string bytes = frames.str();
                // Without its header when asked: data after the last one.
                if (b & 4) bytes = bytes.substr(bytes.find('\x18', 3) + 10 < bytes.size() ? 10 : 0);
                // Flips one bit of one byte anywhere in the header or data.
                if ((b & 8) && !bytes.empty()) bytes[in.byte() % bytes.size()] ^= 0x10;
                if (line) line->feed(bytes);
                break;
            }
            case 3: {  // a ZFILE offer
                uint8_t b = in.byte();
                // Either a free name of fuzz bytes or one of the ten fixed ones; the modulus has
                // to match the size of kNames.
                std::string name = (b & 1) ? in.text(40) : kNames[in.byte() % 10];
                std::string fields = (b & 2) ? in.text(40) : std::to_string(in.u16()) + " 0 0";
                frames.file(name, fields, (b & 4) ? zmt::kConvertResume : 0);
                if (line) line->feed(frames.str());
                break;
            }
            case 4:  // CAN runs
                if (line) line->feed(std::string(in.byte() % 8 + 1, '\x18'));
                break;
            case 5:
                // The added 1 moves the clock even for a zero byte. Byte 8 with a unit of 1000
                // gives 1001 ticks.
                clock.advance(in.byte() * timeUnit / 8 + 1);
                break;
            case 6:
                fuzzsupport::driverBurst(
                    in, driverCalls, kMaxDriverCalls, "zmDriver", [&] { return zmDriver(port); },
                    validDriverResult);
                break;
            case 7:
                if (line)
                    line->failNext(kFailingCalls[in.byte() % 6], kFailureCodes[in.byte() % 6]);
                break;
            case 8:
                checkQueries(port, in);
                break;
            case 9:
                // A restart must be accepted in whatever state the transfer has reached, and also
                // while the port is closed.
                FUZZ_CHECK(zmStartRx(port, in.byte() & 3) == 1, "restart");
                break;
            case 10:
                FUZZ_CHECK(zmAbort(port) == 0, "zmAbort");
                break;
            case 11:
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

    // Gives a transfer still running up to 16 more steps, each followed by a jump of 300 time
    // units so that pending waits can expire. One that is still busy afterwards is ended by the
    // abort below.
    for (int i = 0; i < kDrainCalls && zmGetParameter(port, ZM_GET_STATE) != 0; ++i) {
        int32_t r = zmDriver(port);
        FUZZ_CHECK(validDriverResult(r), "zmDriver result " + std::to_string(r));
        clock.advance(300 * timeUnit);
    }
    // Read before the abort, so that the printed value is the transfer's own.
    int32_t result = zmGetParameter(port, ZM_GET_RESULT);
    FUZZ_CHECK(zmAbort(port) == 0 && zmGetParameter(port, ZM_GET_STATE) == 0, "abort");
    char message[128];
    int32_t n;
    // Empties the message queue; the loop relies on zmGetMessage returning 0 once nothing is left.
    while ((n = zmGetMessage(port, message, sizeof message)) > 0) {
        FUZZ_CHECK(n <= 80 && std::strlen(message) == static_cast<size_t>(n), "message length");
    }
    FUZZ_CHECK(zmRelease() == 0, "zmRelease");
    if (line) ClosePort(port);
    // The directory is examined only after the release and the close, when nothing can still be
    // writing to it.
    std::vector<std::string> files = box.checkAndEmpty();
    if (fuzzsupport::verbose()) {
        std::fprintf(stderr, "zmodem receive: result=%d files=%zu\n", result, files.size());
    }
    box.checkNoFileOpen();
    return 0;
}
