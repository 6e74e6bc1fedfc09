/* SPDX-License-Identifier: MIT */
// The one text-transfer context of the library and the internal operations
// that the exports and the driver's states share.
#pragma once

#include <cstdint>

#include "text_transfer/tln64.h"

namespace tln {

// The driver's states: 100 idle, 200s sending, 300s capturing;
// tlGetParameter(TL_PARAM_STATE) reads them.
enum TextState : int32_t {
    idle = TL_STATE_IDLE,
    openForSending = 200,
    readPiece = 202,
    waitForPermission = 203,
    sendChunk = 204,
    pauseAfterChunk = 205,
    endSending = 206,
    startCapture = 300,
    createCaptureFile = 301,
    waitFirstChar = 302,
    captureText = 303,
    writeCaptured = 304,
    endCapture = 305,
};

// Result codes of a failed transfer.
constexpr int32_t kNotInitialised = TL_ERR_NOT_INITIALISED;
constexpr int32_t kCannotOpenFile = TL_ERR_OPEN_FILE;
constexpr int32_t kDiskIoError = TL_ERR_DISK_IO;
constexpr int32_t kBadState = TL_ERR_BAD_STATE;
constexpr int32_t kXoffHeld = TL_ERR_XOFF_HELD;
constexpr uint32_t kXoffHoldLimitMs = TL_XOFF_HOLD_LIMIT_MS;

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;
constexpr uint8_t kCan = 24;

constexpr int32_t kChunkSize = 32;
constexpr int32_t kFlowMargin = 32;  // xonThreshold = chunkSize + kFlowMargin
constexpr int32_t kBufferSize = 1024;
constexpr int32_t kFileNameSize = 256;  // 255 characters and the terminator
constexpr int32_t kEchoLineLimit = 128;
constexpr int32_t kMessageSlots = 10;
// A full echo piece of 128 characters and its terminator fit a slot whole.
constexpr int32_t kMessageSlotSize = kEchoLineLimit + 1;
constexpr int kCancelCharacters = 6;
constexpr int32_t kNoFile = -1;

struct TextTransfer {
    // Settings and identity.
    int32_t initialised = 0;
    int32_t port = 0;
    int32_t flowControl = 0;
    int32_t chunkSize = 0;
    int32_t xonThreshold = 0;
    int32_t xoffThreshold = 0;
    char fileName[kFileNameSize] = {};
    bool fileNameRefused = false;  // the start call's name did not fit fileName
    int32_t pace = 0;
    uint32_t paceDelay = 0;
    uint8_t endChar = 0;
    int32_t echoFlag = 0;
    uint32_t firstCharWait = 0;
    uint32_t quietTime = 0;

    // Progress and result.
    int32_t state = 0;
    int32_t callState = 0;
    int32_t resultCode = 0;
    int32_t errorState = 0;
    int32_t byteCount = 0;
    int32_t lineCount = 0;
    int32_t flowState = 0;

    // Driver working data.
    int32_t fileHandle = kNoFile;
    uint8_t buffer[kBufferSize] = {};
    int32_t bufferCount = 0;
    int32_t bufferIndex = 0;
    uint32_t pauseStarted = 0;  // tick at which the pause after a chunk began
    uint32_t xoffSince = 0;     // tick of the receiver's last XOFF while sending
    uint32_t lastActivity = 0;
    char echoLine[kEchoLineLimit + 1] = {};
    int32_t echoLength = 0;

    // Message queue: msgCount slots from msgRead on, oldest first.
    char messages[kMessageSlots][kMessageSlotSize] = {};
    int32_t msgRead = 0;
    int32_t msgCount = 0;
};

// Counts a character that went out or was captured, and a line at each LF.
// The counters wrap from 2^31 - 1 to -2^31 (defined, as unsigned arithmetic)
// instead of overflowing: a capture may run for longer than 2^31 characters.
inline void countCharacter(TextTransfer& t, uint8_t ch) {
    t.byteCount = static_cast<int32_t>(static_cast<uint32_t>(t.byteCount) + 1u);
    if (ch == kLf) t.lineCount = static_cast<int32_t>(static_cast<uint32_t>(t.lineCount) + 1u);
}

// The library's only state, one for the process.
TextTransfer& context();

// The slot for the next message; when the ring is full the oldest message
// gives up its slot. Callers format their text into it with
// platform::formatText(slot, kMessageSlotSize, ...), which cuts a longer text
// at the slot.
char* nextTextSlot();

// Ends the transfer with a negative code: records it, closes the file, sends
// six CANs, flushes the receive queue and queues the failure text.
int32_t failTransfer(int32_t code);
// Fails the transfer through failTransfer(code) and returns 1, what the
// driver answers for the call in which its transfer failed.
int32_t failCall(int32_t code);
// Closes the transfer file if one is open.
void closeTransferFile();

// Collects echoed text; a line feed or a full line queues it as a message.
void echoChar(uint8_t ch);

// Flow control while capturing: XON once the receive queue has drained to
// threshold, XOFF once it has filled to threshold.
void sendXonIfDrained(int32_t threshold);
void sendXoffIfFull(int32_t threshold);

// One driver call.
int32_t driveOnce();

// Milliseconds since `since`, right across the wrap of the tick.
uint32_t elapsedSince(uint32_t since);

}  // namespace tln
