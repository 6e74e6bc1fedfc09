/* SPDX-License-Identifier: MIT */
// Block transfers between two ports of BKT64 over the virtual null-modem with
// line faults (bit flips and lost characters, in either direction), on the
// virtual clock, each checked afterwards: the outcome at both ends, whether
// the receiver's files are exactly what was sent, both ports idle, and no
// descriptor left open.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace reliability {

enum class Variant { Checksum, Crc, OneK, Ymodem, YmodemG };
const char* variantName(Variant variant);
constexpr Variant kAllVariants[] = {Variant::Checksum, Variant::Crc, Variant::OneK, Variant::Ymodem,
                                    Variant::YmodemG};

// Faults per million characters on each direction of the line.
struct LineNoise {
    const char* name;
    int32_t flipsToReceiver, dropsToReceiver;  // on what the sender writes
    int32_t flipsToSender, dropsToSender;      // on what the receiver writes
};
// A clean line, then flips and drops at several rates in each direction.
const std::vector<LineNoise>& noiseProfiles();

struct TransferOutcome {
    int32_t senderCode = 0;
    int32_t receiverCode = 0;
    bool receiverAborted = false;  // still waiting when the application gave up on it
    bool senderAborted = false;
    bool filesCorrect = false;       // every file the receiver holds is exactly what was sent
    bool bothIdle = false;           // both ports in state 0 afterwards
    bool descriptorsClosed = false;  // as many descriptors open as before the transfer
    uint32_t virtualMs = 0;
    std::string mismatch;  // how the received files differ, when they do

    bool delivered() const { return receiverCode == 0 && !receiverAborted; }
    // The receiver reported success with a file that differs from the one sent.
    bool wrongFileAsSuccess() const { return delivered() && !filesCorrect; }
};

// One transfer of random files (sizes and contents from seed) with the given
// variant and noise, under workDir (which must exist and is left empty).
TransferOutcome runNoisyTransfer(Variant variant, const LineNoise& noise, uint32_t seed,
                                 const std::string& workDir);

// Descriptors the process has open now.
int openDescriptorCount();

// Counts of a series of transfers, by variant.
struct SoakFigures {
    int transfers = 0;
    int delivered = 0;
    int wrongFiles = 0;
    int senderSuccessReceiverFailed = 0;
    int notIdle = 0;
    int descriptorLeaks = 0;
    int receiverAbortedByApplication = 0;
    std::map<int32_t, int> receiverFailures;  // result code -> count
    std::map<int32_t, int> senderFailures;

    void add(const TransferOutcome& outcome);
};

}  // namespace reliability
