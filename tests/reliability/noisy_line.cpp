// SPDX-License-Identifier: MIT
#include "tests/reliability/noisy_line.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace reliability {
namespace {

// Runs one seeded transfer between two simulated ports and judges what arrived. runNoisyTransfer
// writes random source files and keeps their contents in memory, connects the ports, sets the line
// faults, starts both ends and steps them on a virtual clock until both stop or the application
// gives up. It then compares the target folder with the contents in memory. The order matters:
// result codes are read before the ports are released, and descriptors are counted again only
// after the ports are closed. SoakFigures::add folds each outcome into running counts.
constexpr int32_t kSender = 0;
constexpr int32_t kReceiver = 1;
constexpr int32_t kLineRate = 11520;  // characters per second: 115200 baud
constexpr int kCallsPerMs = 4;        // driver calls per port in each busy virtual millisecond
// Long waits then take a tenth of the loop rounds, while timeouts are seen only to within 10 ms.
constexpr uint32_t kIdleStepMs = 10;  // the clock's step while nothing is on the line
// A 'G' sender never waits for replies: like a careful application, the loop
// lets it step only while at most two packets wait to go out.
constexpr int32_t kSenderQueueLimit = 2 * 1029;
// A receiver that has not heard from its sender for this long after the
// sender stopped is given up by the application (a receive that has not
// started has no time limit of its own).
constexpr uint32_t kGraceMs = 120000;
// One virtual hour ends a run in which neither end stops; the grace time cannot, as it counts only
// from the first stop.
constexpr uint32_t kLimitMs = 3600000;
constexpr std::size_t kMaxFileSize = 5000;

std::string randomBytes(std::mt19937& generator, std::size_t length) {
    std::string out(length, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

// Without batch mode the receiver keeps the pad bytes of the last block.
std::string padded(const std::string& data) {
    // Rounds up to whole 128-byte blocks: 300 gives (300 + 127) / 128 = 3 blocks, or 384 bytes,
    // and 128 stays 128. An empty file is expected as one full block of padding. OneK is held to
    // the same 128-byte rounding.
    std::size_t length = data.empty() ? 128 : (data.size() + 127) / 128 * 128;
    std::string out = data;
    out.resize(length, '\x1A');
    return out;
}

// Where two contents first differ and how many bytes differ, for reports.
std::string difference(const std::string& expected, const std::string& got) {
    // An empty report means equal contents; the non-batch check takes its verdict from that.
    if (expected == got) return std::string();
    std::size_t first = 0;
    while (first < expected.size() && first < got.size() && expected[first] == got[first]) ++first;
    // Only the common length is compared, so "abc" against "ab" gives first difference 2 and 0
    // differing bytes. One lost byte shifts the rest and can make most of the tail count as
    // different.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size() && i < got.size(); ++i)
        differing += expected[i] != got[i];
    return "expected " + std::to_string(expected.size()) + " bytes, got " +
           std::to_string(got.size()) + ", first difference at " + std::to_string(first) + ", " +
           std::to_string(differing) + " bytes differ; ";
}

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty have to check for existence first.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode matters because random contents include newline bytes, which text mode would expand
// on some platforms.
void writeWhole(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool isBatch(Variant v) {
    return v == Variant::Ymodem || v == Variant::YmodemG;
}

char startupChar(Variant v) {
    switch (v) {
        case Variant::Checksum:
            return 0x15;
        case Variant::YmodemG:
            return 'G';
        default:
            return 'C';
    }
}

}  // namespace

// Names must stay distinct after every non-alphanumeric character becomes '_', since the
// parameterized tests build their case names that way.
const char* variantName(Variant variant) {
    switch (variant) {
        case Variant::Checksum:
            return "XMODEM checksum";
        case Variant::Crc:
            return "XMODEM CRC";
        case Variant::OneK:
            return "XMODEM-1K";
        case Variant::Ymodem:
            return "YMODEM batch";
        case Variant::YmodemG:
            return "YMODEM-G";
    }
    return "?";
}

const std::vector<LineNoise>& noiseProfiles() {
    // The numbers follow the field order of LineNoise: flips then drops to the receiver, then
    // flips then drops to the sender. At 1000 per million, a 1029-character packet is hit about
    // once on average. Names must be unique because the soak program groups its figures by them.
    static const std::vector<LineNoise> profiles = {
        {"clean line", 0, 0, 0, 0},
        {"flips 100/M to receiver", 100, 0, 0, 0},
        {"flips 1000/M to receiver", 1000, 0, 0, 0},
        {"drops 100/M to receiver", 0, 100, 0, 0},
        {"drops 1000/M to receiver", 0, 1000, 0, 0},
        {"flips 5000/M to sender", 0, 0, 5000, 0},
        {"drops 5000/M to sender", 0, 0, 0, 5000},
        {"flips+drops 500/M both ways", 500, 500, 500, 500},
        {"flips 3000/M + drops 1000/M both ways", 3000, 1000, 3000, 1000},
    };
    return profiles;
}

int openDescriptorCount() {
    return testsupport::openHandleCount();
}

TransferOutcome runNoisyTransfer(Variant variant, const LineNoise& noise, uint32_t seed,
                                 const std::string& workDir) {
    namespace fs = std::filesystem;
    TransferOutcome outcome;
    // File count, sizes and contents all come from this one engine, so an extra draw anywhere
    // changes everything drawn after it.
    std::mt19937 generator(seed);
    const fs::path source = fs::path(workDir) / "source";
    const fs::path target = fs::path(workDir) / "target";
    fs::create_directories(source);
    fs::create_directories(target);

    // One to three files in a batch, one otherwise; sizes across block edges.
    const bool batch = isBatch(variant);
    std::vector<std::pair<std::string, std::string>> files;
    int fileCount = batch ? 1 + static_cast<int>(generator() % 3) : 1;
    for (int i = 0; i < fileCount; ++i) {
        std::size_t size = generator() % (kMaxFileSize + 1);
        // One file in four gets a size beside a block edge, such as 127, 128 or 129; the largest
        // is 4 * 128 + 1 = 513.
        if (generator() % 4 == 0) size = (generator() % 5) * 128 + generator() % 3 - 1;  // edges
        // The edge formula can give 0 * 128 + 0 - 1, which wraps to a huge unsigned value; it
        // becomes an empty file here.
        if (size > kMaxFileSize) size = 0;
        files.emplace_back("file" + std::to_string(i) + ".bin", randomBytes(generator, size));
        writeWhole(source / files.back().first, files.back().second);
    }
    std::string list;
    for (const auto& file : files) list += (list.empty() ? "" : ",") + file.first;

    const int descriptorsBefore = openDescriptorCount();
    {
        // The starting tick varies with the seed: seed 7720 starts at 1000 + 720 * 7919 = 5702680.
        testsupport::VirtualClock clock(1000 + (seed % 1000) * 7919);
        bkAcquire(kSender, kReceiver);
        ConnectPorts(kSender, kReceiver, kLineRate);
        // Faults are set on the port that writes, so the sender's port carries the faults toward
        // the receiver. The two directions get different fault seeds, and neighbouring seeds share
        // none: 5 gives 11 and 12, 6 gives 13 and 14.
        SetLineFaults(kSender, noise.flipsToReceiver, noise.dropsToReceiver, seed * 2 + 1);
        SetLineFaults(kReceiver, noise.flipsToSender, noise.dropsToSender, seed * 2 + 2);
        bkSetString(kSender, ':', source.string().c_str());
        bkSetString(kReceiver, ':', target.string().c_str());
        // A batch receiver gets no file name because YMODEM sends the names in its header blocks.
        bkStartRx(kReceiver, batch ? nullptr : "received.bin", startupChar(variant), batch ? 1 : 0);
        bkStartTx(kSender, list.c_str(),
                  variant == Variant::Checksum || variant == Variant::Crc ? 0 : 1, batch ? 1 : 0);

        const uint32_t started = clock.tick();
        bool oneStopped = false;
        uint32_t firstStop = 0;  // virtual ms at which the first end stopped
        // Only the sign of these is tested; any positive start value gives both ends their first
        // driver call.
        int32_t tx = 201, rx = 300;
        for (;;) {
            for (int i = 0; i < kCallsPerMs; ++i) {
                if (tx > 0 && TxQue(kSender) <= kSenderQueueLimit) tx = bkDriver(kSender);
                if (rx > 0) rx = bkDriver(kReceiver);
            }
            uint32_t elapsed = clock.tick() - started;
            if (tx <= 0 && rx <= 0) break;
            // Latches the first stop only, so the grace time is not restarted each round. A first
            // stop at 4000 ms lets the other end run until 124000 ms.
            if ((tx <= 0 || rx <= 0) && !oneStopped) {
                oneStopped = true;
                firstStop = elapsed;
            }
            if (elapsed > kLimitMs || (oneStopped && elapsed - firstStop > kGraceMs)) {
                // The flags are taken before the aborts, while tx and rx still tell which end was
                // running.
                outcome.senderAborted = tx > 0;
                outcome.receiverAborted = rx > 0;
                bkAbort(kSender);
                bkAbort(kReceiver);
                break;
            }
            // The clock may jump only when nothing is queued or unread on either side; otherwise
            // characters in transit would be handled in 10 ms lumps.
            bool lineIdle = TxQue(kSender) == 0 && TxQue(kReceiver) == 0 && RxQue(kSender) == 0 &&
                            RxQue(kReceiver) == 0;
            clock.advance(lineIdle ? kIdleStepMs : 1);
            clock.clearSleeps();
        }
        outcome.virtualMs = clock.tick() - started;
        outcome.senderCode = bkGetParameter(kSender, BK_GET_RESULT);
        outcome.receiverCode = bkGetParameter(kReceiver, BK_GET_RESULT);
        outcome.bothIdle = bkGetParameter(kSender, BK_GET_STATE) == 0 &&
                           bkGetParameter(kReceiver, BK_GET_STATE) == 0;
        bkRelease();
        ClosePort(kSender);
        ClosePort(kReceiver);
    }
    outcome.descriptorsClosed = openDescriptorCount() == descriptorsBefore;

    // What the receiver holds: in a batch exactly the files sent, by name;
    // otherwise the one file with its pad bytes.
    outcome.filesCorrect = true;
    if (batch) {
        std::size_t present = 0;
        for (const auto& entry : fs::directory_iterator(target)) {
            (void)entry;
            ++present;
        }
        // The count catches extra files, which the search by name below would not notice.
        outcome.filesCorrect = present == files.size();
        if (!outcome.filesCorrect) outcome.mismatch = std::to_string(present) + " files present; ";
        for (const auto& file : files) {
            if (!fs::exists(target / file.first)) {
                outcome.filesCorrect = false;
                outcome.mismatch += file.first + " missing; ";
                // Without this skip, a missing file would read as empty and pass as correct
                // whenever the file sent was empty.
                continue;
            }
            std::string got = readWhole(target / file.first);
            if (got != file.second) {
                outcome.filesCorrect = false;
                outcome.mismatch += file.first + ": " + difference(file.second, got);
            }
        }
    } else {
        std::string got = readWhole(target / "received.bin");
        outcome.mismatch = difference(padded(files[0].second), got);
        outcome.filesCorrect = outcome.mismatch.empty();
    }
    // The next run may use the same workDir, and a leftover file would upset its count of files
    // present.
    fs::remove_all(source);
    fs::remove_all(target);
    return outcome;
}

void SoakFigures::add(const TransferOutcome& outcome) {
    ++transfers;
    if (outcome.delivered()) ++delivered;
    if (outcome.wrongFileAsSuccess()) ++wrongFiles;
    // Counts receivers that were given up on as well as those that failed with a code.
    if (outcome.senderCode == 0 && !outcome.senderAborted && !outcome.delivered()) {
        ++senderSuccessReceiverFailed;
    }
    if (!outcome.bothIdle) ++notIdle;
    if (!outcome.descriptorsClosed) ++descriptorLeaks;
    if (outcome.receiverAborted) ++receiverAbortedByApplication;
    // Receivers given up on are left out here, so delivered, receiverAbortedByApplication and the
    // sum of this map add up to transfers.
    if (!outcome.delivered() && !outcome.receiverAborted) ++receiverFailures[outcome.receiverCode];
    if (outcome.senderCode != 0 && !outcome.senderAborted) ++senderFailures[outcome.senderCode];
}

}  // namespace reliability
