// SPDX-License-Identifier: MIT
// Fuzzes the block-transfer sender (states 201-215) and its handling of the
// receiver's replies: arbitrary settings and file lists, then an arbitrary
// sequence of reply bytes (startup characters, ACK, NAK, CAN, noise), clock
// steps, driver calls, line failures, a transmit queue that reports full,
// restarts, aborts and a port closed under the transfer. Afterwards no file
// may be left open, and a send that reports success must have put every
// file on the line whole and in order.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "block_transfer/port_transfer.h"
#include "fuzz/driver_burst.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "tests/support/scripted_line.h"
#include "tests/support/virtual_clock.h"

using fuzzsupport::FuzzInput;
using fuzzsupport::Sandbox;
using testsupport::LineCall;
using testsupport::ScriptedLine;

namespace {

// Bounds the operation loop; a shorter input ends it sooner, because the loop also stops once its
// bytes are used up.
constexpr int kMaxOps = 256;
constexpr int kMaxDriverCalls = 2000;
// Forty steps of 300000 ms give an unfinished transfer 12000 seconds of virtual time to run out of
// retries. One that is still running after that is not reported as an error, it only skips the
// content check.
constexpr int kDrainCalls = 40;
constexpr uint32_t kDrainStepMs = 300000;  // beyond every wait a setting allows
// The sizes sit on both sides of the 128 and 1024 byte block edges, where padding and the choice
// of block size change. 0 covers the empty file, and 3000 needs several blocks even with 1K
// packets.
constexpr std::size_t kSourceSizes[] = {0, 1, 127, 128, 129, 1000, 1024, 1025, 3000};
constexpr int kSourceCount = sizeof kSourceSizes / sizeof kSourceSizes[0];
// These follow the real sources in the index range: 9 is a name for which no source is provided,
// 10 an empty list element.
const char* const kExtraNames[] = {"missing", ""};
// The operation loop picks from this table and from the failure codes with a fixed modulus of 6,
// so a new entry in either needs that number changed too.
constexpr LineCall kFailingCalls[] = {LineCall::PutChar, LineCall::GetChar, LineCall::PutBlock,
                                      LineCall::TxQue,   LineCall::RxQue,   LineCall::Cts};
constexpr int32_t kFailureCodes[] = {-1, -3, -9, -101, -105, -102};
constexpr char kReplies[] = {0x06, 0x15, 0x18, 'C', 'G', 0x04, '\xFF', 'X'};
constexpr int32_t kSettingCodes[] = {52, 53, 54, 55, 1001, 1002, 1003, 99};

// Names must stay free of commas, because the file list is built by joining them with commas.
std::string sourceName(int i) {
    return i < kSourceCount ? "s" + std::to_string(i) : kExtraNames[i - kSourceCount];
}

// The content depends on the index alone, so the check after a send can compute it again instead
// of reading the file. Call it only with indexes below kSourceCount; the extra names have no size.
std::string sourceContent(int i) {
    std::string out(kSourceSizes[i], '\0');
    // A different seed for each index gives the files different bytes, so data sent from the wrong
    // file shows up in the comparison.
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low byte of such a generator repeats after 256 steps.
        // Two 1024 byte blocks of one file would then be equal, and a swapped or doubled block
        // could go unnoticed.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Besides 0 and the two named codes, the driver may return only a state number of the sender, 201
// to 215.
bool validDriverResult(int32_t r) {
    return r == 0 || r == BK_DRIVER_HOLD || r == BK_TIMED_OUT || (r >= 201 && r <= 215);
}

// What the sender put on the line, frame by frame: packets (header, number,
// complement, data) and EOTs.
struct SentFrame {
    bool eot;
    uint8_t header, number, complement;
    std::string data;
};

// A scripted line that also cuts what the sender writes into frames. A
// character written in the EOT state is an EOT; the three characters before a
// block are its header, number and complement.
class SenderLine : public ScriptedLine {
  public:
    explicit SenderLine(int32_t port) : port_(port) {}
    int32_t putChar(uint8_t ch) override {
        // The state decides whether this character is an EOT or part of a packet header.
        // portAcquired comes first so that the record is consulted only for an acquired port.
        bool eot = bkt::portAcquired(port_) && bkt::recordOf(port_).state == 206;
        int32_t r = ScriptedLine::putChar(ch);
        // A refused character is not recorded, so a sender that tries it again does not appear to
        // have sent it twice.
        if (r >= 0) {
            if (eot) {
                frames.push_back(SentFrame{true, 0, 0, 0, {}});
            } else {
                chars_ += static_cast<char>(ch);
            }
        }
        return r;
    }
    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        int32_t r = ScriptedLine::putBlock(buffer, count);
        if (r >= 0) {
            // A line opened again under a running packet saw no header: the
            // frame then reads as header 0, which only a disturbed run has.
            chars_.insert(0, 3, '\0');
            // Only the last three characters count as the header; whatever was written before them
            // is dropped. With 01 02 FD written, the string is six long after the insert, and the
            // frame gets header 1, number 2 and complement 253.
            std::size_t n = chars_.size();
            frames.push_back(SentFrame{false, static_cast<uint8_t>(chars_[n - 3]),
                                       static_cast<uint8_t>(chars_[n - 2]),
                                       static_cast<uint8_t>(chars_[n - 1]),
                                       std::string(reinterpret_cast<const char*>(buffer),
                                                   static_cast<std::size_t>(count))});
            // Without this the next block could borrow the header of the one just stored.
            chars_.clear();
        }
        return r;
    }
    std::vector<SentFrame> frames;

  private:
    int32_t port_;
    std::string chars_;
};

// The port takes over the line, and the returned pointer is only a view of it. It must not be used
// after ClosePort, which is why the caller sets its copy to null there.
SenderLine* openSenderLine(int32_t port) {
    auto line = std::make_unique<SenderLine>(port);
    SenderLine* raw = line.get();
    FUZZ_CHECK(plk::attachBackend(port, std::move(line)) == 0, "attach");
    return raw;
}

// False at the end of the frames as well as at an EOT, so loops can test the position without a
// bounds check of their own.
bool isPacket(const std::vector<SentFrame>& frames, std::size_t at) {
    return at < frames.size() && !frames[at].eot;
}

// Checks the data packets of one file and the EOT after them: numbered 1,
// 2, ... (a repeat carries the same data as the packet it repeats), the
// file's bytes then pad bytes.
void checkFileData(const std::vector<SentFrame>& frames, std::size_t& at,
                   const std::string& content, bool batch, bool oneK, uint8_t pad) {
    std::string data;
    int expected = 1;
    // Points into the frame list, which does not grow during the check, so the address stays
    // valid.
    const SentFrame* previous = nullptr;
    while (isPacket(frames, at)) {
        const SentFrame& p = frames[at++];
        // Only a packet with the same number as the one before it counts as a repeat. It adds
        // nothing to the data and does not advance the expected number.
        if (previous != nullptr && p.number == previous->number) {
            FUZZ_CHECK(p.data == previous->data, "a repeated packet carries other data");
            continue;
        }
        // The number on the line is one byte, so packet 256 would carry 0. The present sources
        // stay below that: 3000 bytes in 128 byte blocks make 24 packets.
        FUZZ_CHECK(p.number == (expected & 0xFF), "packet out of order");
        FUZZ_CHECK(p.data.size() == 128 || (oneK && p.data.size() == 1024), "block size");
        ++expected;
        data += p.data;
        previous = &p;
    }
    // At least one EOT is required; further ones directly after it are taken as repeats and
    // skipped, which leaves the position at the next file's first frame.
    FUZZ_CHECK(at < frames.size() && frames[at].eot, "file not ended with EOT");
    while (at < frames.size() && frames[at].eot) ++at;
    if (batch && content.empty()) {
        FUZZ_CHECK(data.empty(), "data packets for an empty batch file");
        return;
    }
    // Less than one 128 byte block of padding is allowed, even with 1K packets. 1025 bytes may
    // take 1024 + 128 = 1152, which is below 1153, but two 1K blocks would fail. The extra 1 lets
    // an empty single file be sent as one block of padding.
    FUZZ_CHECK(data.size() >= content.size() &&
                   data.size() < content.size() + 128 + (content.empty() ? 1 : 0),
               "file length on the line");
    FUZZ_CHECK(data.compare(0, content.size(), content) == 0, "file content on the line");
    for (std::size_t i = content.size(); i < data.size(); ++i) {
        FUZZ_CHECK(static_cast<uint8_t>(data[i]) == pad, "pad byte");
    }
}

// Packet 0 and its repeats (the same packet again, with no EOT between).
const std::string& takePacketZero(const std::vector<SentFrame>& frames, std::size_t& at) {
    FUZZ_CHECK(isPacket(frames, at) && frames[at].number == 0 && frames[at].data.size() == 128,
               "packet 0 missing");
    // The reference points into the frame list, so it stays usable only while that list is
    // unchanged.
    const std::string& zero = frames[at++].data;
    while (isPacket(frames, at) && frames[at].number == 0 && frames[at].data == zero) ++at;
    return zero;
}

// One position runs through the recorded frames and has to end exactly behind the last one, so
// surplus frames fail as surely as absent ones. Header and complement are checked beforehand
// because the later steps look only at numbers and data.
void checkSuccessfulSend(const SenderLine& line, const std::vector<int>& list, bool batch,
                         bool oneK, uint8_t pad) {
    const std::vector<SentFrame>& frames = line.frames;
    for (const SentFrame& p : frames) {
        if (p.eot) continue;
        FUZZ_CHECK(p.header == (p.data.size() == 1024 ? 0x02 : 0x01), "header character");
        FUZZ_CHECK(p.complement == 255 - p.number, "complement");
    }
    std::size_t at = 0;
    // A single send has no packet 0: the frames start directly with data packet 1, and only the
    // first list entry is used.
    if (!batch) {
        FUZZ_CHECK(list[0] < kSourceCount, "success for a file that does not exist");
        checkFileData(frames, at, sourceContent(list[0]), false, oneK, pad);
        FUZZ_CHECK(at == frames.size(), "frames after the file");
        return;
    }
    for (int index : list) {
        if (sourceName(index).empty()) break;  // an empty element ends the batch
        FUZZ_CHECK(index < kSourceCount, "success for a file that does not exist");
        const std::string& zero = takePacketZero(frames, at);
        // Packet 0 starts with the name, a zero byte and the decimal size. For index 4 that is
        // "s4", a zero byte and "129".
        std::string expected = sourceName(index) + '\0' + std::to_string(kSourceSizes[index]);
        // The size ends the packet's text or is followed by the time and mode.
        char afterSize = zero.size() > expected.size() ? zero[expected.size()] : 'x';
        FUZZ_CHECK(
            zero.compare(0, expected.size(), expected) == 0 &&
                (afterSize == '\0' || afterSize == ' '),
            fuzzsupport::hex(zero.substr(0, 24)) + "instead of " + fuzzsupport::hex(expected));
        checkFileData(frames, at, sourceContent(index), true, oneK, pad);
    }
    // The batch closes with a packet 0 of 128 zero bytes. If the first element is empty, this is
    // the only packet expected.
    FUZZ_CHECK(takePacketZero(frames, at) == std::string(128, '\0'), "end-of-batch packet");
    FUZZ_CHECK(at == frames.size(), "frames after the batch");
}

}  // namespace

// Bytes are taken from the input in a fixed order: settings, port, file list, clock start, then
// operations. Adding or moving a read changes what saved inputs do. The state of the library and
// the clock outlives a call, so each run sets up again what it depends on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox& box = Sandbox::instance();
    // The source files are written once per process and shared by later runs, so a run must leave
    // them as they are.
    static bool provided = [] {
        for (int i = 0; i < kSourceCount; ++i) box.provideSource(sourceName(i), sourceContent(i));
        return true;
    }();
    (void)provided;
    static testsupport::VirtualClock clock;
    FuzzInput in(data, size);

    uint8_t flags = in.byte();
    const bool batch = (flags & 1) != 0;
    const bool oneK = (flags & 2) != 0;
    uint32_t timeUnit = in.byte();
    // A zero byte selects 1000 ms; other values give 4 to 1020 ms, which keeps the unit from being
    // zero.
    timeUnit = timeUnit == 0 ? 1000 : timeUnit * 4;
    // Settings from the previous input would otherwise carry over and make a failure depend on the
    // order of the inputs.
    bkt::restoreDefaultSettings();
    bkSetParameter(0, BK_SET_TIME_UNIT, static_cast<int32_t>(timeUnit));
    bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR, in.byte());
    bkSetParameter(0, BK_SET_RETRY_FACTOR, in.byte() % 10 + 1);
    bkSetParameter(0, BK_SET_STARTUP_TIMEOUT, in.byte());
    uint8_t pad = in.byte();
    bkSetParameter(0, BK_SET_PAD_CHAR, pad);
    bkDebug((flags >> 2) & 3);
    const int32_t port = in.byte();
    std::vector<int> list;
    // The loop includes 0, so a batch gets one to four entries and a single send exactly one.
    // Entries may repeat.
    for (int i = batch ? in.byte() % 4 : 0; i >= 0; --i)
        list.push_back(in.byte() % (kSourceCount + 2));
    // An empty element in the middle leaves two commas in a row: indexes 3, 10 and 1 become
    // "s3,,s1".
    std::string names = sourceName(list[0]);
    for (std::size_t i = 1; i < list.size(); ++i) names += "," + sourceName(list[i]);

    FUZZ_CHECK(bkAcquire(port, port) == 0, "bkAcquire");
    FUZZ_CHECK(bkSetString(port, BK_STRING_DIRECTORY, box.sources().c_str()) > 1, "directory");
    if (flags & 0x40)
        FUZZ_CHECK(bkSetString(port, BK_STRING_LOG, box.logPath().c_str()) > 0, "log");
    // With the flag set, the clock starts at most 255 * 997 = 254235 ms before its 32-bit limit,
    // so waits can run across the wrap to zero.
    clock.set((flags & 0x10) ? 0xFFFFFFFFu - static_cast<uint32_t>(in.byte()) * 997u : 1000u);
    clock.clearSleeps();
    SenderLine* line = openSenderLine(port);
    line->setCts((flags & 0x20) == 0);
    FUZZ_CHECK(bkStartTx(port, names.c_str(), oneK ? 1 : 0, batch ? 1 : 0) == 1, "bkStartTx");

    int driverCalls = 0;
    // Stays true while the recorded frames can be expected to show one complete transfer. Any
    // operation that may lose, double or alter frames must clear it, or the final check would
    // reject correct behaviour.
    bool natural = true;
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.byte() % 12) {
            case 0:
                if (line) line->feed(in.text(32));
                break;
            case 1: {
                char c = kReplies[in.byte() % sizeof kReplies];
                if (line) line->feed(std::string(in.byte() % 3 + 1, c));
                break;
            }
            case 2:
                clock.advance(in.byte());
                break;
            case 3:
                // Steps scale with the time unit, up to about 32 units, so that long waits can
                // expire whatever unit was chosen.
                clock.advance(in.byte() * timeUnit / 8 + 1);
                break;
            case 4:
                fuzzsupport::driverBurst(
                    in, driverCalls, kMaxDriverCalls, "bkDriver", [&] { return bkDriver(port); },
                    validDriverResult);
                break;
            case 5:
                natural = false;  // a failing line may also refuse single writes
                if (line)
                    line->failNext(kFailingCalls[in.byte() % 6], kFailureCodes[in.byte() % 6]);
                break;
            case 6:
                // This leaves natural set: a queue that reports full may delay the sender, but a
                // send that then succeeds must still be complete.
                if (line) line->setTxQueReport(in.u16() % 5000);
                break;
            case 7: {
                char buffer[100];
                // Sizes run from -2 to 98, which covers negative, zero and one-byte buffers and
                // stays inside the array.
                int32_t bufferSize = static_cast<int32_t>(in.byte() % 101) - 2;
                int32_t n = bkGetMessage(port, buffer, bufferSize);
                FUZZ_CHECK(n >= 0 && n <= 80 && (bufferSize <= 1 || n < bufferSize),
                           "bkGetMessage");
                n = bkGetFileName(port, buffer, bufferSize);
                // Unlike the message above, the file name may fill the buffer completely, so the
                // length may equal the size.
                FUZZ_CHECK(n >= 0 && n <= (bufferSize > 0 ? bufferSize : 0), "bkGetFileName");
                bkGetParameter(port, static_cast<int32_t>(in.byte() % 20) - 2);
                break;
            }
            case 8:
                natural = false;
                if (line) {
                    // Closing also discards the frames recorded so far. A line opened later holds
                    // only the rest of the transfer, so natural is not set again.
                    ClosePort(port);
                    line = nullptr;
                } else {
                    line = openSenderLine(port);
                }
                break;
            case 9:
                natural = false;
                FUZZ_CHECK(bkAbort(port) == 0, "bkAbort");
                FUZZ_CHECK(bkt::recordOf(port).fileHandle == 0, "file open after bkAbort");
                break;
            case 10:
                // The frames of the interrupted transfer stay on the line in front of the new
                // ones, so they no longer form a single send.
                natural = false;
                FUZZ_CHECK(bkStartTx(port, names.c_str(), oneK ? 1 : 0, batch ? 1 : 0) == 1,
                           "restart");
                break;
            case 11: {
                int32_t code = kSettingCodes[in.byte() % 8];
                bkSetParameter(port, code, static_cast<int16_t>(in.u16()));
                if (code == BK_SET_PAD_CHAR) natural = false;  // blocks padded differently
                break;
            }
        }
        clock.clearSleeps();
    }

    // Runs the transfer to its end without further replies, stepping the clock far enough each
    // time for a pending wait to expire.
    for (int i = 0; i < kDrainCalls && bkGetParameter(port, BK_GET_STATE) != 0; ++i) {
        int32_t r = bkDriver(port);
        FUZZ_CHECK(validDriverResult(r), "bkDriver result " + std::to_string(r));
        clock.advance(kDrainStepMs);
    }
    bool finished = bkGetParameter(port, BK_GET_STATE) == 0;
    int32_t result = bkGetParameter(port, BK_GET_RESULT);
    FUZZ_CHECK(!finished || bkt::recordOf(port).fileHandle == 0, "file open after the end");
    // A result of 0 is compared with the line only for an undisturbed run that reached state 0.
    if (natural && finished && result == 0 && line != nullptr) {
        checkSuccessfulSend(*line, list, batch, oneK, bkt::settings.padChar);
    }
    // The abort must succeed whether or not the transfer has already ended, and it must leave no
    // file handle behind.
    FUZZ_CHECK(bkAbort(port) == 0 && bkt::recordOf(port).fileHandle == 0, "abort");
    char message[128];
    // Reads until no message is left; the buffer is larger than the 80 characters allowed, so an
    // overlong message can be seen.
    while (bkGetMessage(port, message, sizeof message) > 0) {
        FUZZ_CHECK(std::strlen(message) <= 80, "message length");
    }
    FUZZ_CHECK(bkRelease() == 0, "bkRelease");
    if (line) ClosePort(port);
    if (fuzzsupport::verbose()) {
        std::fprintf(stderr, "send: '%s' finished=%d result=%d\n", names.c_str(), finished, result);
    }
    // These checks come after the abort and the release, when the transfer has no reason left to
    // hold a file.
    box.checkAndEmpty();
    box.checkNoFileOpen();
    return 0;
}
