/* SPDX-License-Identifier: MIT */
// The per-port ZMODEM record, the table of acquired ports and the
// library-wide settings that the sending and receiving states share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer_common/port_records.h"
#include "zmodem/frame_codes.h"
#include "zmodem/frame_reader.h"
#include "zmodem/frame_writer.h"

namespace zmt {

// Result codes of the library (texts in completion.cpp).
constexpr int32_t kCannotOpenFile = -402;
constexpr int32_t kNoStartup = -404;
constexpr int32_t kDiskReadError = -406;
constexpr int32_t kInternalError = -408;
constexpr int32_t kCancelled = -409;
constexpr int32_t kProtocolError = -410;
constexpr int32_t kRetryLimit = -411;
constexpr int32_t kTimedOut = -413;
constexpr int32_t kPortRange = -416;
constexpr int32_t kDiskWriteError = -417;
constexpr int32_t kAborted = -418;
constexpr int32_t kCannotAllocate = -419;
constexpr int32_t kFileIncomplete = -420;
constexpr int32_t kCommandRefused = -421;
constexpr int32_t kFileTooLarge = -422;
// Codes of the serial library that the library hands out itself.
constexpr int32_t kNoData = -100;
constexpr int32_t kRange = -101;
constexpr int32_t kBuffers = -105;

constexpr int32_t kStateIdle = 0;

// Sizes.
constexpr int32_t kPortCount = xfer::kPortCount;
constexpr int32_t kMessageSlots = 20;
constexpr std::size_t kMessageSize = 81;
constexpr std::size_t kFileListSize = 1024;
constexpr int32_t kMaxFileListChars = 1023;
constexpr std::size_t kDirectorySize = 128;
constexpr int32_t kMaxDirectoryChars = 126;
constexpr std::size_t kNameSize = 256;
constexpr int32_t kMaxNameChars = 255;
constexpr std::size_t kPathSize = 400;
constexpr int32_t kInputChunk = 4096;
// A header, a whole subpacket with every byte escaped, and room to spare.
constexpr int32_t kOutputSize = 2 * kMaxSubpacket + 256;

constexpr int32_t kVersionCode = 0x100;

// One record per acquired port, zero-filled when it is allocated.
struct ZmPort {
    int32_t state;  // 0 idle, 401..410 sending, 501..506 receiving
    int32_t resultCode;
    int32_t errorState;
    int32_t options;
    uint32_t deadline;   // tick by which the awaited frame must come; 0 none
    uint32_t startedAt;  // tick of the start, for the start-up limit
    int32_t tries;       // of the frame now awaited
    int32_t errors;
    int32_t driverCalls;
    int32_t filesDone;
    int32_t filesSkipped;
    int64_t rxBytes;
    int64_t txBytes;
    // Line.
    bool crc32;       // binary frames with CRC-32
    bool useHex;      // receiver: answer with hex headers
    Escaper escaper;  // what we send
    FrameReader reader;
    uint8_t input[kInputChunk];
    int32_t inputLength;
    int32_t inputUsed;
    uint8_t output[kOutputSize];
    OutputBuffer out;
    int32_t outputSent;  // bytes of out already handed to the port
    int32_t peerBuffer;  // receiver's buffer size from ZRINIT; 0 streams
    int32_t finishCode;  // sender: result once the output has drained
    int32_t ooSeen;
    int64_t lastRpos;     // sender: position of the last ZRPOS
    int32_t rposRepeats;  // sender: ZRPOS for that same position again
    // File.
    int32_t fileHandle;  // 0 none
    int64_t fileSize;
    int64_t position;  // sender: next byte to send; receiver: next byte to write
    int64_t ackedPosition;
    int64_t resumedAt;
    int64_t modified;  // seconds since 1970, 0 unknown
    uint32_t mode;
    bool atEnd;  // sender: the last subpacket of the file has gone
    // Text conversion (ZM_TX_TEXT, ZM_RX_TEXT): LF on disk is CR LF on the
    // line. pendingLf: sender, a reposition fell between the CR and LF of
    // one line end; pendingCr: sender, the last byte read was a CR (its LF
    // needs none added); receiver, the last byte was a CR held back to see
    // whether an LF follows.
    bool textFile;
    bool pendingLf;
    bool pendingCr;
    bool fileHeaderPending;  // receiver: a ZFILE header came; its subpacket is awaited
    bool sinitPending;       // receiver: a ZSINIT header came; its subpacket is awaited
    uint8_t sinitFlags;
    uint8_t fileOffer;   // receiver: ZF0 of the pending ZFILE (conversion, e.g. resume)
    uint8_t fileManage;  // receiver: ZF1 of the pending ZFILE (what to do with a file we hold)
    // Comparing the first checkCount bytes of a file by CRC-32 (ZCRC):
    // the receiver reads its partial file, the sender its own file.
    int32_t checkHandle;     // receiver: the file being read for the check; 0 none
    int64_t checkCount;      // bytes to check
    int64_t checkDone;       // bytes read so far
    uint32_t checkRegister;  // CRC-32 register over them
    bool peerCrcKnown;       // receiver: the sender's ZCRC answer came
    uint32_t peerCrc;
    int32_t stateAfterCheck;  // sender: where the answer leaves us
    // Sender: the subpacket size in use, which shrinks after errors and
    // grows back after clean data.
    int32_t subpacket;
    int64_t cleanSince;        // position of the last error, or of growing
    int32_t recentErrors;      // errors close together, since cleanSince
    bool waitAfterReposition;  // the next subpacket ends with ZCRCW
    bool ackDue;               // receiver: a ZACK waits until earlier output has gone
    int64_t readSinceAsk;      // receiver: bytes read since our last ZRPOS
    char* nextName;            // sender: into fileList
    char fileList[kFileListSize];
    char fileName[kNameSize];
    char directory[kDirectorySize];
    uint8_t data[kMaxSubpacket + 1];  // file bytes for, or from, a subpacket (+ terminator)
    // Messages.
    int32_t msgRead;
    int32_t msgWrite;
    char messages[kMessageSlots][kMessageSize];
};

struct Settings {
    int32_t debugLevel = 0;
    int32_t retryLimit = 10;
    uint32_t startupTimeout = 60000;  // ms
    uint32_t timeUnit = 1000;         // ms
    int32_t subpacketSize = 1024;
    int32_t window = 0;
    int32_t rxBuffer = 0;
    int32_t allowCrc32 = 1;
    int32_t waitFactor = 10;
};
extern Settings settings;

// The acquired range, and each port's record (null while not acquired).
extern xfer::PortRange portRange;
extern ZmPort* portTable[kPortCount];

inline bool portAcquired(int32_t port) {
    return portRange.holds(port);
}

inline ZmPort& recordOf(int32_t port) {
    return *portTable[port];
}

int32_t acquirePorts(int32_t first, int32_t last);
void releasePorts();

// How long to wait for an answer before trying again.
inline uint32_t answerWaitMs() {
    return settings.timeUnit * static_cast<uint32_t>(settings.waitFactor);
}

inline uint32_t armTick(uint32_t tick) {
    return tick == 0 ? 1 : tick;
}

}  // namespace zmt
