// SPDX-License-Identifier: MIT
// The sending states of bkDriver: XMODEM with checksum or CRC-16, XMODEM-1K,
// YMODEM batch with packet 0 and the end-of-batch packet, and the streaming
// 'G' variant. One step per call; no step waits for the line.
#include "block_transfer/send_states.h"

#include <cstring>

#include "block_transfer/block_check.h"
#include "block_transfer/completion.h"
#include "block_transfer/header_packet.h"
#include "block_transfer/line_io.h"
#include "block_transfer/reporting.h"
#include "block_transfer/text_helpers.h"
#include "platform/file_info.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"

namespace bkt {
namespace {

constexpr int32_t kPacketAttempts = 5;  // a packet goes out at most four times
constexpr int32_t kEotAttempts = 10;
constexpr int32_t kLargestFile = 2147483647;  // the size fields are 32-bit
// A 'G' sender gets no replies to pace it: it writes the next packet only
// while at most one packet's line bytes still wait to go out, so that the
// serial library's transmit queue never overflows on a slow line.
constexpr int32_t kStreamingQueueAhead = kLongBlock + 5;
// A receiver cancels with CAN characters; two in a row, not a single one
// that line noise can make, stop the startup and EOT waits.
constexpr int32_t kCancelRun = 2;

// CAN characters read in a row by each port's waits.
int32_t cancelRun[kPortCount];
// Modification time and mode of the file each port sends, for its packet 0.
FileDetails sentDetails[kPortCount];

// Counts a character of the startup or EOT wait; true when it completed the
// receiver's cancel, and the transfer has been finished with -309.
bool receiverCancelled(int32_t port, PortTransfer& r, int32_t c) {
    if (c != kCan) {
        cancelRun[port] = 0;
        return false;
    }
    if (++cancelRun[port] < kCancelRun) return false;
    BKT_REPORT_AT(1, r, "COM%d: Receiver sent CAN", port + 1);
    finishTransfer(port, kCancelled);
    return true;
}

// A receiver that has finished and returned to its console prints text
// where a batch receiver would ask for the next file; this many printable
// characters in a row tell the two apart from a stray noise byte.
constexpr int32_t kConsoleTextRun = 4;
// Console text comes in a burst at line speed: a pause longer than this
// fraction of a time unit ends a run.
constexpr uint32_t kTextGapDivisor = 10;

// Printable text, blanks and line ends: what a console prints.
bool isConsoleText(int32_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

// In a batch, once a file has been confirmed through its EOT, every later
// startup wait is one in which a single-file receiver may have finished.
bool afterConfirmedFile(const PortTransfer& r) {
    return r.batchFlag != 0 && r.filesDone > 0;
}

// The receiver acknowledged every file so far and then stopped asking: the
// send ends without CAN (finishTransfer sends none for this code).
void receiverStopped(int32_t port, PortTransfer& r, const char* why) {
    BKT_REPORT(r, "COM%d: Receiver stopped asking after %d confirmed file(s): %s", port + 1,
               r.filesDone, why);
    finishTransfer(port, kReceiverStopped);
}

// Enters a startup wait.
void awaitStartup(PortTransfer& r, uint32_t now, int32_t nextState) {
    r.waitStart = now;
    r.textRun = 0;
    r.nextState = nextState;
    r.state = txAwaitStartup;
}

// Takes the next name off the list (batch mode) or the whole text. An empty
// element ends a batch, so "a,,b" and "a," both send only "a".
void takeNextName(PortTransfer& r) {
    r.endOfBatch = 0;
    r.fileName = r.nextFileName;
    if (!r.batchFlag) return;
    if (char* comma = findChar(r.fileName, ',')) {
        *comma = '\0';
        r.nextFileName = comma + 1;
    } else {
        r.nextFileName = r.fileName + std::strlen(r.fileName);
    }
    if (r.fileName[0] == '\0') r.endOfBatch = 1;
}

// A batch announces each file by the last component of its name; a name that
// ends in ':', '/' or '\\' (legal in a POSIX file name) has none, and its
// packet 0 would read as the end of the batch. Every name of the list is
// checked before anything goes on the line; false when the transfer has been
// finished with -302 instead.
bool batchNamesSendable(int32_t port, PortTransfer& r) {
    const char* element = r.nextFileName;
    while (*element != '\0' && *element != ',') {
        const char* end = findChar(element, ',');
        if (end == nullptr) end = findChar(element, '\0');
        char last = end[-1];
        if (last == ':' || last == '/' || last == '\\') {
            char name[kMessageSize];
            copyText(name, element, static_cast<int32_t>(end - element));
            BKT_REPORT(r, "COM%d: Name ends in ':', '/' or '\\', not sent: '%s'", port + 1, name);
            finishTransfer(port, kCannotOpenFile);
            return false;
        }
        if (*end == '\0') break;
        element = end + 1;
    }
    return true;
}

// Opens the file to send and takes its size; false when the transfer has
// been finished instead.
bool openFileToSend(int32_t port, PortTransfer& r) {
    r.bytesAcked = 0;
    r.nakCount = 0;
    BKT_REPORT_AT(1, r, "COM%d: Opening '%s'", port + 1, r.fileName);
    if (!buildPathName(r)) {
        finishTransfer(port, kCannotOpenFile);
        return false;
    }
    int32_t handle = platform::fileOpenRead(pathName);
    if (handle <= 0) {
        finishTransfer(port, kCannotOpenFile);
        return false;
    }
    r.fileHandle = handle;
    platform::FileInfo info{};
    sentDetails[port] = FileDetails{};
    if (platform::fileInfo(pathName, info) && info.mode != 0) {
        sentDetails[port].modified = info.modified < 0 ? 0 : info.modified;
        sentDetails[port].mode = info.mode;
    }
    int64_t length = fileLength(handle);
    if (length < 0 || length > kLargestFile) {
        // A size that the 32-bit fields cannot carry would go out wrong.
        BKT_REPORT(r, "COM%d: Cannot send '%s': size does not fit 32 bits", port + 1, r.fileName);
        finishTransfer(port, kCannotOpenFile);
        return false;
    }
    r.fileSize = static_cast<int32_t>(length);
    return true;
}

void stepStart(int32_t port, PortTransfer& r) {
    cancelRun[port] = 0;
    if (r.batchFlag && !batchNamesSendable(port, r)) return;
    r.state = txOpenFile;
}

void stepOpenFile(int32_t port, PortTransfer& r, uint32_t now) {
    takeNextName(r);
    if (r.endOfBatch) {
        r.fileSize = 0;
    } else if (!openFileToSend(port, r)) {
        return;
    } else {
        addWrapping(r.filesBegun, 1);
    }
    awaitStartup(r, now, txFirstPacket);
    BKT_REPORT_AT(1, r, "COM%d:TX FileName='%s' Size=%d ", port + 1, r.fileName, r.fileSize);
}

void stepAwaitStartup(int32_t port, PortTransfer& r, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c == kNoData) {
        if (now - r.waitStart > settings.startupTimeout) {
            if (afterConfirmedFile(r)) {
                receiverStopped(port, r, "no request for more");
            } else {
                finishTransfer(port, kNoStartup);
            }
        }
        return;
    }
    if (c < 0) return;  // finished by getLineChar
    if (receiverCancelled(port, r, c)) return;
    bool startup = c == kNak || c == kCrcStartup || c == kStreamingStartup;
    if (afterConfirmedFile(r)) {
        if (r.textRun > 0 && now - r.textTick > settings.timeUnit / kTextGapDivisor) r.textRun = 0;
        // A 'C' or 'G' right behind console text is a letter, not a request.
        if (isConsoleText(c) && (!startup || r.textRun > 0)) {
            r.textTick = now;
            if (++r.textRun >= kConsoleTextRun) receiverStopped(port, r, "console text");
            return;
        }
        r.textRun = 0;
    }
    if (startup) {
        r.ncgChar = static_cast<uint8_t>(c);
        RxFlush(port);
        BKT_REPORT_AT(2, r, "COM%d: [S=%xH]", port + 1, static_cast<unsigned>(c));
        r.state = r.nextState;
    }
    // Anything else is line noise before the receiver is ready: ignored (a
    // lone CAN too).
}

void stepFirstPacket(PortTransfer& r) {
    r.firstPacket = r.batchFlag ? 0 : 1;
    r.packetNumber = r.firstPacket;
    r.state = txFillPacket;
}

// Packet 0: the name's last component, a zero, the size in decimal with the
// modification time and mode, zeros. A name too long for 128 bytes goes
// whole in a 1024-byte packet 0 where those are allowed.
void fillPacketZero(int32_t port, PortTransfer& r) {
    char name[kFileListSize];
    xfer::lastNameComponent(name, r.fileName, kMaxFileListChars);
    int32_t sizeLength = platform::formatText(r.sizeText, kSizeTextSize, "%d", r.fileSize);
    formatSizeFields(r.sizeText, kSizeTextSize, r.fileSize, sentDetails[port]);
    r.blockSize = layOutHeaderPacket(r.packetBuffer, name, r.sizeText, sizeLength, r.oneKflag != 0);
}

// The next block of the file; the rest of the block is padded.
bool fillDataBlock(int32_t port, PortTransfer& r) {
    int32_t remaining = r.fileSize - static_cast<int32_t>(r.bytesAcked);
    bool oneK = r.oneKflag != 0 && r.nakCount < 3 && remaining >= kLongBlock;
    r.blockSize = oneK ? kLongBlock : kShortBlock;
    int32_t count = remaining < r.blockSize ? remaining : r.blockSize;
    if (platform::fileRead(r.fileHandle, r.packetBuffer, count) != count) {
        finishTransfer(port, kDiskReadError);
        return false;
    }
    std::memset(r.packetBuffer + count, settings.padChar,
                static_cast<std::size_t>(r.blockSize - count));
    return true;
}

void stepFillPacket(int32_t port, PortTransfer& r) {
    if (r.endOfBatch) {
        r.blockSize = kShortBlock;
        std::memset(r.packetBuffer, 0, kShortBlock);
    } else if (r.packetNumber == 0) {
        fillPacketZero(port, r);
    } else if (!fillDataBlock(port, r)) {
        return;
    }
    r.state = txNewPacket;
}

void stepNewPacket(PortTransfer& r) {
    r.headerChar = r.blockSize == kLongBlock ? kStx : kSoh;
    r.attempt = 1;
    r.retryLimit = kPacketAttempts;
    r.state = txSendHeader;
}

void stepSendHeader(int32_t port, PortTransfer& r) {
    if (r.ncgChar == kStreamingStartup && TxQue(port) > kStreamingQueueAhead) return;
    int32_t number = r.packetNumber & 0xFF;
    if (putLineChar(port, r.headerChar) < 0) return;
    if (putLineChar(port, number) < 0) return;
    if (putLineChar(port, 255 - number) < 0) return;
    BKT_REPORT_AT(1, r, "COM%d: Packet=%d Size=%d", port + 1, r.packetNumber, r.blockSize);
    r.state = txPrepareData;
}

void stepPrepareData(int32_t port, PortTransfer& r) {
    r.calcCheck = 0;
    if (settings.debugLevel >= 2) logPacketData(port, r);
    r.state = txSendData;
}

void stepSendData(int32_t port, PortTransfer& r, uint32_t now) {
    bool timed = settings.debugLevel >= 2;
    uint32_t before = timed ? platform::tickCount() : 0;
    int32_t written = PutBlock(port, r.packetBuffer, r.blockSize);
    if (written < 0) {
        // The block did not go out: counting it as sent would corrupt the file.
        BKT_REPORT(r, "PutBlock error %d", written);
        finishTransfer(port, written);
        return;
    }
    if (timed) {
        uint32_t took = platform::tickCount() - before;
        BKT_REPORT(r, "COM%d: Packet=%d (%u ms)", port + 1, r.packetNumber, took);
    }
    addWrapping(r.txByteCount, r.blockSize);
    r.lastTxChar = r.packetBuffer[r.blockSize - 1];
    r.calcCheck = packetCheck(r);
    // The receiver gets a moment with the first packet's data before its
    // check bytes follow.
    r.holdUntil = r.packetNumber == r.firstPacket ? armTick(now + settings.timeUnit / 4) : 0;
    r.deadline = armTick(now + 2 * settings.timeUnit);
    r.state = txSendCheck;
}

void stepSendCheck(int32_t port, PortTransfer& r, uint32_t now) {
    if (r.ncgChar == kNak) {
        if (putLineChar(port, r.calcCheck & 0xFF) < 0) return;
        BKT_REPORT_AT(2, r, "COM%d: Sent Packet=%d Size=%d NCG=%xH CS=%xH", port + 1,
                      r.packetNumber, r.blockSize, static_cast<unsigned>(r.ncgChar),
                      static_cast<unsigned>(r.calcCheck));
    } else {
        if (putLineChar(port, r.calcCheck >> 8) < 0) return;
        if (putLineChar(port, r.calcCheck & 0xFF) < 0) return;
        BKT_REPORT_AT(2, r, "COM%d: Sent Packet=%d Size=%d NCG=%xH CRC=%xH", port + 1,
                      r.packetNumber, r.blockSize, static_cast<unsigned>(r.ncgChar),
                      static_cast<unsigned>(r.calcCheck));
    }
    r.holdUntil = 0;
    r.deadline = armTick(now + settings.ackWaitFactor * settings.timeUnit);
    r.state = txAwaitAck;
}

// Sends the current packet again while tries remain; false when the send has
// been finished with `code` instead.
bool resendPacket(int32_t port, PortTransfer& r, int32_t code) {
    ++r.attempt;
    RxFlush(port);
    if (r.attempt < r.retryLimit) {
        r.state = txSendHeader;
        return true;
    }
    finishTransfer(port, code);
    return false;
}

void stepAwaitAck(int32_t port, PortTransfer& r) {
    // A 'G' receiver sends no replies: every packet counts as acknowledged.
    // What it sends during the data is looked at only for a cancel (after
    // packet 0 comes its startup character, which the startup wait reads).
    int32_t c = kAck;
    if (r.ncgChar != kStreamingStartup) {
        c = getLineChar(port);
    } else if (r.packetNumber > 0) {
        int32_t seen = getLineChar(port);
        if (seen < 0 && seen != kNoData) return;  // finished by getLineChar
        if (seen >= 0 && receiverCancelled(port, r, seen)) return;
    }
    if (c < 0) return;  // nothing waiting, or finished by getLineChar
    if (c == kCan) {
        finishTransfer(port, kCancelled);
    } else if (c == kAck) {
        addWrapping(r.packetsAcked, 1);
        if (r.packetNumber > 0) r.bytesAcked += static_cast<uint32_t>(r.blockSize);
        BKT_REPORT_AT(1, r, "COM%d: Packet=%d ACKed", port + 1, r.packetNumber);
        r.state = txAfterAck;
    } else if (c == kNak || c == r.ncgChar) {
        // The startup character again asks for the packet again, as a NAK
        // does: bootloaders ask for a damaged block with 'C', and lrzsz's rb
        // answers a packet 0 it dropped while flushing with a fresh 'C'.
        addWrapping(r.nakCount, 1);
        if (c == kNak) {
            BKT_REPORT_AT(1, r, "COM%d: Packet=%d NAKed", port + 1, r.packetNumber);
        } else {
            BKT_REPORT_AT(1, r, "COM%d: Packet=%d asked for again with %c", port + 1,
                          r.packetNumber, c);
        }
        resendPacket(port, r, kRetryLimit);
    } else {
        BKT_REPORT_AT(1, r, "COM%d:Packet=%d expects ACK/NAK not %xH", port + 1, r.packetNumber,
                      static_cast<unsigned>(c));
        finishTransfer(port, kOutOfSync);
    }
}

void stepAfterAck(int32_t port, PortTransfer& r, uint32_t now) {
    if (!r.endOfBatch && r.packetNumber == 0) {
        // After packet 0 the receiver asks again before the data.
        BKT_REPORT_AT(2, r, "COM%d: 'Restart' after packet 0", port + 1);
        awaitStartup(r, now, txNextPacket);
    } else {
        r.state = txNextPacket;
    }
}

void stepNextPacket(int32_t port, PortTransfer& r) {
    if (r.bytesAcked < static_cast<uint32_t>(r.fileSize)) {
        ++r.packetNumber;
        r.state = txFillPacket;
        return;
    }
    if (r.fileHandle > 0) closeTransferFile(port);
    if (r.endOfBatch) {
        finishTransfer(port, 0);
    } else {
        r.retryLimit = kEotAttempts;
        r.state = txSendEot;
    }
}

void stepSendEot(int32_t port, PortTransfer& r, uint32_t now) {
    if (putLineChar(port, kEot) < 0) return;
    BKT_REPORT_AT(1, r, "COM%d: EOT sent.", port + 1);
    r.waitStart = now;
    r.state = txAwaitEotAck;
}

void stepAwaitEotAck(int32_t port, PortTransfer& r, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c == kNoData) {
        // The EOT may still wait behind the last packets in the transmit
        // queue (a 'G' sender keeps up to a packet queued ahead): its repeat
        // time counts from when it can have reached the line, or a slow line
        // would carry a second EOT into the receiver's next file.
        if (TxQue(port) > 0) {
            r.waitStart = now;
            return;
        }
        if (now - r.waitStart > settings.retryFactor * settings.timeUnit) {
            if (--r.retryLimit > 0) {
                r.state = txSendEot;
            } else {
                BKT_REPORT_AT(1, r, "COM%d: EOT was not ACKed", port + 1);
                finishTransfer(port, kEotNotAcked);
            }
        }
        return;
    }
    if (c >= 0 && receiverCancelled(port, r, c)) return;
    if (c == kAck) {
        BKT_REPORT_AT(1, r, "COM%d: EOT was ACKed", port + 1);
        addWrapping(r.filesDone, 1);
        if (r.batchFlag) {
            r.state = txOpenFile;
        } else {
            finishTransfer(port, 0);
        }
    }
    // A failure is finished already; any other character is ignored.
}

}  // namespace

bool sendStepAtDeadline(int32_t port, PortTransfer& r) {
    if (r.state == txAwaitAck && r.ncgChar != kStreamingStartup && r.attempt + 1 < r.retryLimit) {
        // A lost answer (or a packet the receiver never saw): lrzsz's sb
        // logs "Timeout on sector ACK" and sends the packet again, so do we.
        // After the last try the gate fails the send with -313.
        BKT_REPORT_AT(1, r, "COM%d: Packet=%d not answered in time", port + 1, r.packetNumber);
        r.deadline = 0;  // armed again when the packet has gone out
        return resendPacket(port, r, kTimedOut);
    }
    if (r.state == txAwaitStartup && afterConfirmedFile(r)) {
        receiverStopped(port, r, "no request for more");
        return true;
    }
    return false;
}

void runSendStep(int32_t port, PortTransfer& r, uint32_t now) {
    switch (r.state) {
        case txStart:  // a batch's names are checked; the next call opens the file
            stepStart(port, r);
            break;
        case txOpenFile:  // take the next name, open it, await the startup character
            stepOpenFile(port, r, now);
            break;
        case txAwaitStartup:  // NAK, 'C' or 'G' chooses the block check
            stepAwaitStartup(port, r, now);
            break;
        case txFirstPacket:  // packet 0 carries name and size in batch mode
            stepFirstPacket(r);
            break;
        case txFillPacket:  // end-of-batch packet, packet 0 or the next file block
            stepFillPacket(port, r);
            break;
        case txNewPacket:  // a fresh packet: header by size, attempts from 1
            stepNewPacket(r);
            break;
        case txSendHeader:  // header, number and complement (also on a retry)
            stepSendHeader(port, r);
            break;
        case txPrepareData:  // the check is computed with the data
            stepPrepareData(port, r);
            break;
        case txSendData:  // the data in one block
            stepSendData(port, r, now);
            break;
        case txSendCheck:  // checksum or CRC, then await the reply
            stepSendCheck(port, r, now);
            break;
        case txAwaitAck:  // ACK moves on, NAK resends, CAN or anything else fails
            stepAwaitAck(port, r);
            break;
        case txAfterAck:  // after packet 0, a new startup wait
            stepAfterAck(port, r, now);
            break;
        case txNextPacket:  // more data, or close the file and send EOT
            stepNextPacket(port, r);
            break;
        case txSendEot:  // end of file
            stepSendEot(port, r, now);
            break;
        case txAwaitEotAck:  // EOT repeats until acknowledged
            stepAwaitEotAck(port, r, now);
            break;
        default:
            failBadState(port, r);
            break;
    }
}

}  // namespace bkt
