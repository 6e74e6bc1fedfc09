// SPDX-License-Identifier: MIT
// The receiving states 300..313 of bkDriver: ask for a transfer with the
// startup character, read each packet (header, number, complement, block,
// check) under its deadlines, write good data once and in order, refuse bad
// or short packets with NAK, create each file of a batch from its packet 0
// and end at EOT or at the empty packet 0.
#include "block_transfer/receive_states.h"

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

// An EOT is acknowledged only once the line has stayed quiet this fraction of
// a time unit after it: a 0x04 that is really the number byte of a packet
// whose header was lost is followed at once by the rest of that packet.
constexpr uint32_t kEotQuietDivisor = 10;

// What the receiver keeps about a port beyond the shared record.
struct ReceiverNotes {
    bool sizeAnnounced;  // packet 0 carried a size, so the file is cut to it
    bool eotPending;     // an EOT came; waiting for the quiet line before the ACK
    uint32_t eotTick;    // when it came
    bool fileCompleted;  // batch: a file announced by packet 0 ended at its EOT, no new one began
    FileDetails told;    // modification time and mode told by packet 0
};
ReceiverNotes receiverNotes[kPortCount];

// How a packet with a good block check relates to the packets accepted so far.
enum class PacketOrder { Expected, Repeated, OutOfSequence };

uint32_t unitsOf(uint32_t factor) {
    return factor * settings.timeUnit;
}

void armDeadline(PortTransfer& record, uint32_t now, uint32_t factor) {
    record.deadline = armTick(now + unitsOf(factor));
}

// Ticks are printed as the 32-bit signed value a Windows "%ld" would show.
int32_t tickText(uint32_t now) {
    return static_cast<int32_t>(now);
}

// While CTS was on at the start, ACK and NAK go out only while it is on. The
// wait runs across driver calls: the step is left untouched and tried again,
// and the packet's deadline ends a wait that lasts too long (-313).
bool clearToReply(int32_t port, const PortTransfer& record) {
    return record.ctsAtStart == 0 || CTS(port) != 0;
}

bool streaming(const PortTransfer& record) {
    return record.ncgChar == kStreamingStartup;
}

PacketOrder orderOf(const PortTransfer& record) {
    int32_t expected = record.packetNumber & 0xFF;
    if (record.rxPacketNumber == expected) return PacketOrder::Expected;
    // The sender missed our ACK and sent the packet again.
    if (record.packetNumber > record.firstPacket &&
        record.rxPacketNumber == ((record.packetNumber - 1) & 0xFF)) {
        return PacketOrder::Repeated;
    }
    return PacketOrder::OutOfSequence;
}

// In a batch whose packet 0 announced the file's size, an EOT that comes once
// all of it has been written cannot be the number byte of a packet still to
// come: it is acknowledged at once, without waiting for a quiet line.
bool announcedSizeWritten(const PortTransfer& record, const ReceiverNotes& notes) {
    return record.batchFlag != 0 && notes.sizeAnnounced && record.bytesWritten >= record.fileSize;
}

// The sender's permission bits, in a form that cannot hurt: under the
// user's file creation mask, no set-user-ID, set-group-ID or sticky bit, and
// we may always read and write the file.
constexpr int64_t kFileTypeBits = 0170000;
constexpr int64_t kRegularFile = 0100000;
uint32_t safePermissions(int64_t mode) {
    return (static_cast<uint32_t>(mode) & 0777 & ~platform::fileCreationMask()) | 0600;
}

// A whole file takes the modification time and mode its packet 0 told, once
// it is closed (the close would change the time again).
void applyDetails(int32_t port, PortTransfer& record) {
    const FileDetails& details = receiverNotes[port].told;
    if (details.modified <= 0 && details.mode < 0) return;
    if (!buildPathName(record)) return;
    if (details.modified > 0) platform::setFileModified(pathName, details.modified);
    if (details.mode >= 0 && (details.mode & kFileTypeBits) == kRegularFile) {
        platform::setFilePermissions(pathName, safePermissions(details.mode));
    }
}

// The file is closed before the EOT is acknowledged: the last of its data
// reaches the disk at the close, and a failure there must reach the sender
// as a cancel, not as a file it takes for delivered.
void acknowledgeEot(int32_t port, PortTransfer& record, uint32_t now) {
    receiverNotes[port].eotPending = false;
    if (closeTransferFile(port) != 0) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    if (record.batchFlag != 0 && record.packetNumber > 0) applyDetails(port, record);
    if (putLineChar(port, kAck) < 0) return;
    BKT_REPORT_AT(1, record, "COM%d: ACKing EOT", port + 1);
    // A batch's EOT before any packet 0 ends no file.
    if (record.batchFlag == 0 || record.packetNumber > 0) addWrapping(record.filesDone, 1);
    if (record.batchFlag != 0) {
        receiverNotes[port].fileCompleted = record.packetNumber > 0;
        // The next file's packet 0 must begin within the character wait.
        armDeadline(record, now, settings.rxCharFactor);
        record.state = rxStart;
    } else {
        finishTransfer(port, 0);
    }
}

// In a batch, between files: the next thing due is a packet 0.
bool awaitingHeaderPacket(const PortTransfer& record) {
    return record.batchFlag != 0 && record.packetNumber == 0;
}

// An EOT while a batch waits for the next packet 0 repeats the one that ended
// the previous file (the sender missed our ACK, or its repeat time ran out
// first) or is a stray one before the first file: it cannot be part of a
// packet. It is acknowledged again at once and the startup character follows;
// nothing is flushed and no quiet time is awaited, because the next packet 0
// may already be right behind it.
void repeatEotAck(int32_t port, PortTransfer& record) {
    BKT_REPORT_AT(1, record, "COM%d: ACKing repeated EOT", port + 1);
    if (putLineChar(port, kAck) < 0) return;
    record.state = rxSendStartup;
}

void stepAwaitHeader(int32_t port, PortTransfer& record, uint32_t now) {
    ReceiverNotes& notes = receiverNotes[port];
    int32_t c = getLineChar(port);
    if (notes.eotPending) {
        if (c == kNoData) {
            uint32_t quiet = settings.timeUnit / kEotQuietDivisor;
            if (static_cast<uint32_t>(platform::tickDifference(now, notes.eotTick)) >= quiet) {
                acknowledgeEot(port, record, now);
            }
            return;
        }
        if (c < 0 || c == kEot) return;  // a repeated EOT changes nothing
        if (c == kCan) {
            // The sender gave up after its EOT: a cancel, not a framing fault.
            BKT_REPORT_AT(2, record, "%d [CAN]", tickText(now));
            finishTransfer(port, kCancelled);
            return;
        }
        BKT_REPORT(record, "COM%d: %xH follows EOT", port + 1, static_cast<unsigned>(c));
        finishTransfer(port, kOutOfSync);
        return;
    }
    if (c < 0) return;
    armDeadline(record, now, settings.rxCharFactor);
    switch (c) {
        case kSoh:
            BKT_REPORT_AT(2, record, "%d [SOH]", tickText(now));
            record.blockSize = kShortBlock;
            record.state = rxAwaitNumber;
            break;
        case kStx:
            BKT_REPORT_AT(2, record, "%d [STX]", tickText(now));
            record.blockSize = kLongBlock;
            record.state = rxAwaitNumber;
            break;
        case kCan:
            BKT_REPORT_AT(2, record, "%d [CAN]", tickText(now));
            finishTransfer(port, kCancelled);
            break;
        case kEot:
            BKT_REPORT_AT(2, record, "%d [EOT]", tickText(now));
            if (record.attempt > 1) {
                // A refused packet was never sent again: its data is missing.
                BKT_REPORT(record, "COM%d: EOT before packet %d came again", port + 1,
                           record.packetNumber);
                finishTransfer(port, kOutOfSync);
                break;
            }
            if (announcedSizeWritten(record, notes)) {
                acknowledgeEot(port, record, now);
                break;
            }
            notes.eotPending = true;
            notes.eotTick = now;
            break;
        default:
            BKT_REPORT_AT(2, record, "%d [F=%d]", tickText(now), c);
            finishTransfer(port, kOutOfSync);
            break;
    }
}

void refuseShortPacket(int32_t port, PortTransfer& record) {
    RxFlush(port);
    if (putLineChar(port, kNak) < 0) return;
    record.nakCount += 1;
    record.shortPackets += 1;
    record.attempt += 1;
    BKT_REPORT(record, "COM%d: NAK %d: Short packet", port + 1, record.packetNumber);
    // No new deadline: the retransmission must begin before the old one passes.
    record.state = rxAwaitHeader;
}

void stepAwaitBlock(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t need = record.blockSize + (record.ncgChar == kNak ? 1 : 2);
    if (RxQue(port) >= need) {
        if (GetBlock(port, record.packetBuffer, record.blockSize) != record.blockSize) {
            finishTransfer(port, kShortPacket);
            return;
        }
        addWrapping(record.rxByteCount, record.blockSize);
        if (settings.debugLevel >= 2) logPacketData(port, record);
        record.calcCheck = packetCheck(record);
        armDeadline(record, now, settings.rxCharFactor);
        record.state = rxAwaitCheck;
        return;
    }
    // Refuse the packet while half a time unit is still left for its repeat.
    uint32_t margin = settings.timeUnit / 2;
    if (settings.shortPacketNak != 0 &&
        platform::tickDifference(now + margin, record.deadline) >= 0) {
        refuseShortPacket(port, record);
    }
}

void stepVerify(int32_t port, PortTransfer& record) {
    bool good = record.calcCheck == record.rxCheck;
    PacketOrder order = good ? orderOf(record) : PacketOrder::Expected;
    bool replies = !good || (order == PacketOrder::Repeated && !streaming(record));
    if (replies && !clearToReply(port, record)) return;

    const char* checkName = record.ncgChar == kNak ? "CS" : "CRC";
    BKT_REPORT_AT(2, record, "COM%d: Packet: Expected=%d, Got=%d: Size=%d %s: Expected=%x, Got=%x",
                  port + 1, record.packetNumber, record.rxPacketNumber, record.blockSize, checkName,
                  static_cast<unsigned>(record.calcCheck), static_cast<unsigned>(record.rxCheck));
    if (!good) {
        if (putLineChar(port, kNak) < 0) return;
        record.nakCount += 1;
        record.attempt += 1;
        BKT_REPORT(record, "COM%d: NAK %d: Bad CS %x", port + 1, record.packetNumber,
                   static_cast<unsigned>(record.rxCheck));
        record.state = rxAwaitHeader;
        return;
    }
    switch (order) {
        case PacketOrder::Expected:
            record.packetsAcked += 1;
            BKT_REPORT_AT(1, record, "COM%d: Packet=%d ACKed", port + 1, record.packetNumber);
            record.state = rxStorePacket;
            break;
        case PacketOrder::Repeated:
            // Already written: acknowledge it again and store nothing. A
            // repeated packet 0 means the sender also awaits a new startup
            // character before the data.
            BKT_REPORT_AT(1, record, "COM%d: Packet=%d repeated, not stored", port + 1,
                          record.rxPacketNumber);
            record.state =
                record.packetNumber == 1 && record.firstPacket == 0 ? rxSendStartup : rxNextPacket;
            if (!streaming(record)) putLineChar(port, kAck);
            break;
        case PacketOrder::OutOfSequence:
            BKT_REPORT(record, "COM%d: Packet=%d out of sequence, expected %d", port + 1,
                       record.rxPacketNumber, record.packetNumber & 0xFF);
            finishTransfer(port, kBadPacketNumber);
            break;
    }
}

// Creates the file at the record's path, replacing one of that name; false
// when the transfer has been finished with -302 instead.
bool createReceivedFile(int32_t port, PortTransfer& record) {
    int32_t handle = buildPathName(record) ? platform::fileCreate(pathName) : -1;
    if (handle < 0) {
        finishTransfer(port, kCannotOpenFile);
        return false;
    }
    record.fileHandle = handle;
    addWrapping(record.filesBegun, 1);
    // Packets are written a few dozen at a time; without the memory for
    // that, one by one.
    (void)platform::fileGatherWrites(handle);
    return true;
}

// Packet 0 of a batch: the file's name, a zero byte and its size in decimal
// (a sender may add more fields after the size, separated by blanks); an
// empty name ends the batch.
void storeHeaderPacket(int32_t port, PortTransfer& record) {
    bool endOfBatch = record.packetBuffer[0] == 0;
    if (!endOfBatch && !streaming(record) && !clearToReply(port, record)) return;

    // Bounded copy of the block, so that a name or size without a terminator
    // in the block is never read past it.
    char text[kLongBlock + 1];
    std::memcpy(text, record.packetBuffer, static_cast<std::size_t>(record.blockSize));
    text[record.blockSize] = '\0';
    std::size_t nameLength = std::strlen(text);
    const char* sizeText = text + nameLength;
    if (nameLength < static_cast<std::size_t>(record.blockSize)) sizeText += 1;

    BKT_REPORT_AT(1, record, "Packet 0 [%s]", text);
    storedName(record.fileList, text);
    record.fileName = record.fileList;
    if (endOfBatch) {
        // Acknowledged also in 'G' mode and without waiting for CTS.
        if (putLineChar(port, kAck) < 0) return;
        finishTransfer(port, 0);
        return;
    }
    if (!xfer::acceptableReceivedName(record.fileName)) {
        BKT_REPORT(record, "COM%d: Refused file name in packet 0", port + 1);
        finishTransfer(port, kCannotOpenFile);
        return;
    }
    int32_t size = parseDecimal(sizeText);
    if (size == kDecimalTooLarge) {
        BKT_REPORT(record, "COM%d: Size of '%s' too large", port + 1, record.fileName);
        finishTransfer(port, kCannotOpenFile);
        return;
    }

    BKT_REPORT_AT(1, record, "COM%d: Creating '%s'", port + 1, record.fileName);
    closeTransferFile(port);
    if (!createReceivedFile(port, record)) return;
    receiverNotes[port].fileCompleted = false;
    // Without a size the whole data of every block is kept, as without batch
    // mode; with one the file is cut to it.
    receiverNotes[port].sizeAnnounced = sizeText[0] >= '0' && sizeText[0] <= '9';
    receiverNotes[port].told = parseSizeFields(sizeText);
    record.fileSize = size;
    BKT_REPORT_AT(2, record, "COM%d: P0 file size = %d", port + 1, record.fileSize);

    record.packetNumber += 1;
    record.nextState = rxNextPacket;
    record.state = rxSendStartup;
    if (!streaming(record)) putLineChar(port, kAck);
}

void storeDataPacket(int32_t port, PortTransfer& record) {
    if (!streaming(record) && !clearToReply(port, record)) return;

    int32_t count = record.blockSize;
    if (record.batchFlag != 0 && receiverNotes[port].sizeAnnounced) {
        int32_t remaining = record.fileSize - record.bytesWritten;
        count = remaining <= 0 ? 0 : (remaining < count ? remaining : count);
    }
    int32_t result = 0;
    if (count > 0) {
        result = record.fileHandle > 0
                     ? platform::fileWrite(record.fileHandle, record.packetBuffer, count)
                     : -1;
    }
    BKT_REPORT_AT(2, record, "COM%d: 'File write' (,,%d) returns %d", port + 1, count, result);
    // A short write would leave a hole in the file: fail as for an error.
    if (result != count) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    addWrapping(record.bytesWritten, result);
    record.packetNumber += 1;
    record.state = rxNextPacket;
    if (!streaming(record)) putLineChar(port, kAck);
}

// bkStartRx leaves nextState 0; the next file of a batch keeps what the last
// one left behind.
void stepStart(int32_t port, PortTransfer& record) {
    RxFlush(port);
    record.bytesWritten = 0;
    bool completed = record.nextState != 0 && receiverNotes[port].fileCompleted;
    receiverNotes[port] = ReceiverNotes{};
    receiverNotes[port].fileCompleted = completed;
    record.state = rxOpenFile;
}

void stepOpenFile(int32_t port, PortTransfer& record) {
    record.firstPacket = record.batchFlag != 0 ? 0 : 1;
    if (record.batchFlag == 0 && !createReceivedFile(port, record)) return;
    record.state = rxFirstPacket;
}

void stepFirstPacket(PortTransfer& record) {
    record.packetNumber = record.firstPacket;
    record.nextState = rxNextPacket;
    record.state = rxSendStartup;
}

void stepSendStartup(int32_t port, PortTransfer& record, uint32_t now) {
    if (putLineChar(port, record.ncgChar) < 0) return;
    record.waitStart = now;
    record.state = rxAwaitFirst;
}

void stepAwaitFirst(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c == kNoData) {
        if (platform::tickIsAfter(now, record.waitStart + unitsOf(settings.retryFactor))) {
            record.state = rxSendStartup;
        }
        return;
    }
    if (c < 0) return;
    BKT_REPORT_AT(2, record, "COM%d: Received %c (%xH)", port + 1, c, static_cast<unsigned>(c));
    if (c == kEot && awaitingHeaderPacket(record)) {
        repeatEotAck(port, record);
        return;
    }
    // EOT counts as a start too: it is what a batch sender sends after packet
    // 0 of an empty file.
    if (c == kSoh || c == kStx || c == kCan || c == kEot) {
        record.pushedChar = c;  // read again by the header state
        record.state = record.nextState;
    } else {
        record.state = rxSendStartup;
    }
}

void stepNextPacket(PortTransfer& record, uint32_t now) {
    armDeadline(record, now, settings.retryFactor);
    record.attempt = 1;
    record.retryLimit = 5;
    record.state = rxAwaitHeader;
}

void stepAwaitNumber(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c < 0) return;
    record.rxPacketNumber = c;
    BKT_REPORT_AT(1, record, "COM%d: Packet=%d Size=%d", port + 1, record.rxPacketNumber,
                  record.blockSize);
    armDeadline(record, now, settings.rxCharFactor);
    record.state = rxAwaitComplement;
}

void stepAwaitComplement(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c < 0) return;
    record.rxPacketComplement = c;
    if (record.rxPacketNumber + record.rxPacketComplement == 255) {
        armDeadline(record, now, settings.rxCharFactor);
        record.state = rxAwaitBlock;
        return;
    }
    BKT_REPORT_AT(2, record, "%d Packet=%d: Got=%d, Cmp=%d", tickText(now), record.packetNumber,
                  record.rxPacketNumber, record.rxPacketComplement);
    finishTransfer(port, kBadPacketNumber);
}

void stepAwaitCheck(int32_t port, PortTransfer& record, uint32_t now) {
    int32_t c = getLineChar(port);
    if (c < 0) return;
    record.rxCheck = static_cast<uint16_t>(c);
    if (record.ncgChar == kNak) {
        record.state = rxVerify;
    } else {
        armDeadline(record, now, settings.rxCharFactor);
        record.state = rxAwaitCheckLow;
    }
}

void stepAwaitCheckLow(int32_t port, PortTransfer& record) {
    int32_t c = getLineChar(port);
    if (c < 0) return;
    record.rxCheck = static_cast<uint16_t>((record.rxCheck << 8) | c);
    record.state = rxVerify;
}

void stepStorePacket(int32_t port, PortTransfer& record) {
    if (record.packetNumber == 0) {
        storeHeaderPacket(port, record);
    } else {
        storeDataPacket(port, record);
    }
}

}  // namespace

bool endBatchAtDeadline(int32_t port, PortTransfer& record) {
    bool awaitingNextFile = (record.state == rxSendStartup || record.state == rxAwaitFirst) &&
                            awaitingHeaderPacket(record);
    if (!awaitingNextFile || !receiverNotes[port].fileCompleted) return false;
    BKT_REPORT(record, "COM%d: No end-of-batch packet; every announced file arrived", port + 1);
    finishTransfer(port, 0);
    return true;
}

void runReceiveStep(int32_t port, PortTransfer& record, uint32_t now) {
    switch (record.state) {
        case rxStart:  // a fresh start, or the next file of a batch
            stepStart(port, record);
            break;
        case rxOpenFile:  // without batch mode the caller's file is created now
            stepOpenFile(port, record);
            break;
        case rxFirstPacket:  // packet 0 comes first in batch mode, else packet 1
            stepFirstPacket(record);
            break;
        case rxSendStartup:  // ask the sender to start (or go on after packet 0)
            stepSendStartup(port, record, now);
            break;
        case rxAwaitFirst:  // repeat the startup character until a packet begins
            stepAwaitFirst(port, record, now);
            break;
        case rxNextPacket:  // the next header must come within the retry wait
            stepNextPacket(record, now);
            break;
        case rxAwaitHeader:  // SOH or STX begins a packet; EOT ends the file, CAN the transfer
            stepAwaitHeader(port, record, now);
            break;
        case rxAwaitNumber:  // the packet number, each byte under the character wait
            stepAwaitNumber(port, record, now);
            break;
        case rxAwaitComplement:  // number and complement must add up to 255
            stepAwaitComplement(port, record, now);
            break;
        case rxAwaitBlock:  // the whole block at once, or a short packet refused
            stepAwaitBlock(port, record, now);
            break;
        case rxAwaitCheck:  // the checksum, or the CRC's high byte
            stepAwaitCheck(port, record, now);
            break;
        case rxAwaitCheckLow:  // the CRC's low byte
            stepAwaitCheckLow(port, record);
            break;
        case rxVerify:  // a good packet is stored once, a bad one refused with NAK
            stepVerify(port, record);
            break;
        case rxStorePacket:  // packet 0 creates the file, a data packet is written
            stepStorePacket(port, record);
            break;
        default:
            failBadState(port, record);
            break;
    }
}

}  // namespace bkt
