/* SPDX-License-Identifier: MIT */
// The per-port transfer record, the table of acquired ports and the
// library-wide settings that the sending and receiving states share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "transfer_common/port_records.h"

namespace bkt {

// Line characters.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kCrcStartup = 'C';
constexpr uint8_t kStreamingStartup = 'G';

// Result codes of the library, valued by the public header's macros (texts in
// completion.cpp).
constexpr int32_t kCannotOpenFile = BK_CANNOT_OPEN_FILE;
constexpr int32_t kNoStartup = BK_NO_STARTUP;
constexpr int32_t kDiskReadError = BK_DISK_READ_ERROR;
constexpr int32_t kEotNotAcked = BK_EOT_NOT_ACKED;
constexpr int32_t kInternalError = BK_INTERNAL_ERROR;
constexpr int32_t kCancelled = BK_CANCELLED;
constexpr int32_t kOutOfSync = BK_OUT_OF_SYNC;
constexpr int32_t kRetryLimit = BK_RETRY_LIMIT;
constexpr int32_t kBadPacketNumber = BK_BAD_PACKET_NUMBER;
constexpr int32_t kTimedOut = BK_TIMED_OUT;
constexpr int32_t kPortRange = BK_PORT_RANGE;
constexpr int32_t kDiskWriteError = BK_DISK_WRITE_ERROR;
constexpr int32_t kAborted = BK_ABORTED;
constexpr int32_t kCannotAllocate = BK_CANNOT_ALLOCATE;
constexpr int32_t kShortPacket = BK_SHORT_PACKET;
constexpr int32_t kReceiverStopped = BK_RECEIVER_STOPPED;
// Codes of the serial library that the library itself hands out.
constexpr int32_t kNoData = PLK_NO_DATA;
constexpr int32_t kRange = PLK_RANGE;

// Driver results besides the state.
constexpr int32_t kStateIdle = 0;
constexpr int32_t kHoldResult = BK_DRIVER_HOLD;

// Sizes of the record's fixed texts and buffers.
constexpr int32_t kPortCount = xfer::kPortCount;
constexpr int32_t kMessageSlots = 20;
constexpr std::size_t kMessageSize = 81;  // 80 characters and the terminator
constexpr std::size_t kFileListSize = 1024;
constexpr int32_t kMaxFileListChars = 1023;
constexpr int32_t kMaxReceiveNameChars = 64;
constexpr int32_t kMaxBaseNameChars = 64;
// A received name is kept whole up to the longest file name of the common
// file systems (255 bytes); a longer one is cut keeping its extension.
constexpr int32_t kMaxStoredNameChars = 255;
constexpr std::size_t kDirectorySize = 128;
constexpr int32_t kMaxDirectoryChars = 126;  // leaves room for the separator
constexpr std::size_t kSizeTextSize = 81;
constexpr int32_t kShortBlock = 128;
constexpr int32_t kLongBlock = 1024;
// Room for the longest directory prefix and the longest name together.
constexpr std::size_t kPathNameSize = kDirectorySize + kFileListSize;

// Version reported by bkAcquire and bkGetParameter.
constexpr int32_t kVersionMajor = 4;
constexpr int32_t kVersionMinor = 0;
constexpr int32_t kVersionPatch = 5;
constexpr int32_t kVersionBuild = 1;
constexpr int32_t kVersionCode = 0x405;

// One record per acquired port, zero-filled when it is allocated. A tick is
// the platform's 32-bit millisecond count; a hold or deadline of 0 means none.
// The receiver keeps a little more per port outside this record: the notes
// table receiverNotes in receive_states.cpp (size announced by packet 0, EOT
// waiting for a quiet line and its tick, file of a batch completed).
struct PortTransfer {
    int32_t fileSize;                  // bytes of the file being sent, or announced in packet 0
    uint32_t bytesAcked;               // sender: file bytes of acknowledged data packets
    int32_t bytesWritten;              // receiver: bytes written to the file
    uint32_t waitStart;                // tick at which the current startup or EOT wait began
    uint32_t holdUntil;                // tick before which bkDriver only answers 9999
    uint32_t deadline;                 // tick after which bkDriver fails the transfer with -313
    int32_t blockSize;                 // 128 or 1024: data bytes of the current packet
    int32_t attempt;                   // tries of the current packet, EOT or startup so far
    int32_t resultCode;                // result of the last finished transfer
    int32_t errorState;                // state in which the last failed transfer failed
    int32_t firstPacket;               // 0 in batch mode, else 1
    int32_t fileHandle;                // open transfer file, 0 for none
    int32_t rxPacketNumber;            // receiver: packet number byte read from the line
    int32_t rxPacketComplement;        // receiver: its complement byte read from the line
    int32_t retryLimit;                // tries allowed before the transfer fails (-311)
    int32_t nakCount;                  // NAKs received (sender) or sent (receiver)
    int32_t packetsAcked;              // packets acknowledged (sender) or accepted (receiver)
    int32_t filesBegun;                // files opened or created since the start
    int32_t filesDone;                 // files whose EOT was acknowledged since the start
    int32_t oneKflag;                  // sender: nonzero when bkStartTx asked for 1K packets
    int32_t packetNumber;              // low 8 bits go on the line
    int32_t nextState;                 // state to go to once the current wait or packet is done
    int32_t state;                     // 0 idle, 201..215 sending, 300..313 receiving
    uint16_t rxCheck;                  // receiver: checksum or CRC read from the line
    uint16_t calcCheck;                // checksum or CRC computed over the packet's data
    uint8_t batchFlag;                 // nonzero for a YMODEM batch (packet 0 names each file)
    uint8_t doneFlag;                  // set to 1 when a transfer finishes or is aborted
    uint8_t endOfBatch;                // sender: no file left; the empty packet 0 ends the batch
    uint8_t ctsAtStart;                // CTS at bkStartRx; when set, replies wait for CTS
    uint8_t ncgChar;                   // NAK: checksum; 'C' or 'G': CRC-16
    uint8_t headerChar;                // sender: SOH or STX that opens the current packet
    char* fileName;                    // into fileList; null before the first start
    char* nextFileName;                // into fileList
    char fileList[kFileListSize];      // the names given to bkStartTx, or the received name
    uint8_t packetBuffer[kLongBlock];  // data of the packet being sent or received
    char directory[kDirectorySize];    // bkSetString ':' prefix of the port's files
    int32_t rxByteCount;               // bytes of packet data received
    int32_t txByteCount;               // bytes of packet data sent, retransmissions included
    int32_t driverCalls;               // bkDriver calls since the start
    char sizeText[kSizeTextSize];      // sender: the file size written into packet 0
    uint8_t lastRxChar;                // last character read from the line
    uint8_t lastTxChar;                // last character written to the line
    int32_t pushedChar;                // held received character; below 1 means none
    int32_t msgRead;                   // message ring: next slot bkGetMessage reads
    int32_t msgWrite;                  // message ring: next slot a report writes
    int32_t shortPackets;              // short packets refused with NAK by the receiver
    char messages[kMessageSlots][kMessageSize];  // the ring of queued message texts
    int32_t textRun;        // sender: printable characters in a row during a startup wait
    uint32_t textTick;      // sender: when the last of them came
    uint32_t lateDeadline;  // the passed deadline whose waiting characters are being read
    int32_t lateChars;      // characters that were waiting when it was found passed
};

// Library-wide settings; they keep their values across bkAcquire and
// bkRelease.
struct Settings {
    int32_t debugLevel = 0;
    uint8_t rxCharFactor = 5;
    uint8_t ackWaitFactor = 10;
    uint8_t retryFactor = 2;
    uint8_t padChar = 0x1A;
    uint32_t startupTimeout = 60000;  // ms
    uint32_t timeUnit = 1000;         // ms
    uint32_t shortPacketNak = 1;
    bool stepYield = true;  // bkDriver gives up the time slice after each step
};
extern Settings settings;

// Restores the defaults of every setting and the debug level.
void restoreDefaultSettings();

// The acquired range, and each port's record (null while not acquired).
extern xfer::PortRange portRange;
extern PortTransfer* portTable[kPortCount];

inline bool portAcquired(int32_t port) {
    return portRange.holds(port);
}

// The record of an acquired port (checked by the caller with portAcquired).
inline PortTransfer& recordOf(int32_t port) {
    return *portTable[port];
}

// Allocates records for first..last after freeing those of an earlier
// acquisition. On failure nothing stays allocated and no port is acquired.
// Returns 0 or kCannotAllocate.
int32_t acquirePorts(int32_t first, int32_t last);
// Frees every acquired record (closing a transfer file left open) and leaves
// no port acquired.
void releasePorts();

// Counters that may run past 2^31 over a long transfer wrap instead of
// overflowing.
inline void addWrapping(int32_t& counter, int32_t amount) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

// A tick for a hold or deadline: 0 means "none", so a limit that lands
// exactly on tick 0 is moved one millisecond on.
inline uint32_t armTick(uint32_t tick) {
    return tick == 0 ? 1 : tick;
}

}  // namespace bkt
