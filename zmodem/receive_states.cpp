// SPDX-License-Identifier: MIT
// The receiving states 501..505: ZRINIT (our CRC, escaping and buffer
// size), ZSINIT from a sender that escapes control characters, per file
// ZFILE answered with ZRPOS (0, or the length of a shorter file when the
// sender asks to continue) or ZSKIP, the ZDATA subpackets written at our
// position with ZRPOS after any damage, ZEOF at our position completing the
// file, and at the end ZFIN and "OO".
#include <cstring>

#include "platform/file_info.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"
#include "transfer_common/received_name.h"
#include "zmodem/completion.h"
#include "zmodem/file_check.h"
#include "zmodem/file_header.h"
#include "zmodem/file_names.h"
#include "zmodem/file_paths.h"
#include "zmodem/line_link.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"
#include "zmodem/zmt64.h"

namespace zmt {
namespace {

constexpr int kEventsPerStep = 8;
// Bytes that may still be on their way after a ZRPOS (the sender's queue,
// the port's and a pty's or socket's buffers), with room to spare.
constexpr int64_t kStrayAfterAsk = 65536;

void sendReceiverInit(ZmPort& record, uint32_t now) {
    record.ackDue = false;  // the file is done: a held-back ZACK says nothing more
    uint8_t flags = kCanFullDuplex | kCanOverlapIo;
    if (settings.allowCrc32 != 0) flags |= kCanFcs32;
    if (record.options & ZM_RX_ESCAPE_CONTROL) flags |= kEscapeControl;
    auto buffer = static_cast<uint32_t>(settings.rxBuffer);
    // ZP0 ZP1 hold the buffer size, ZF0 (the fourth byte) the flags.
    uint32_t header = (buffer & 0xFFFF) | (static_cast<uint32_t>(flags) << 24);
    sendHexHeader(record, kZrinit, header);
    awaitAnswer(record, now, answerWaitMs());
}

void askForPosition(ZmPort& record, uint32_t now) {
    record.ackDue = false;  // superseded
    record.readSinceAsk = 0;
    sendHexHeader(record, kZrpos, static_cast<uint32_t>(record.position));
    awaitAnswer(record, now, answerWaitMs());
    record.state = rxAwaitData;
}

void skipOffered(int32_t port, ZmPort& record, uint32_t now, const char* why) {
    ++record.filesSkipped;
    ZMT_REPORT(record, "COM%d: '%s' skipped: %s", port + 1, record.fileName, why);
    sendHexHeader(record, kZskip, 0);
    awaitAnswer(record, now, answerWaitMs());
    record.state = rxAwaitFile;
}

// What becomes of an offered file whose name we already hold.
enum class Held { Skip, Replace, Continue, Append, Rename, Check };
struct Decision {
    Held what;
    const char* why;  // for a skip
};

// The sender's management request (ZF1) and conversion (ZF0) against the
// file we hold, never beyond what our user allowed: replacing (and appending
// to) a file needs ZM_RX_OVERWRITE; continuing a shorter file is allowed.
Decision decideHeld(const ZmPort& record, const FileHeader& offered,
                    const platform::FileInfo& held) {
    bool mayReplace = (record.options & ZM_RX_OVERWRITE) != 0;
    Decision replaceOrSkip{mayReplace ? Held::Replace : Held::Skip, "exists"};
    bool known = offered.size >= 0;
    switch (record.fileManage & kManageMask) {
        case kManageProtect:
            return {Held::Skip, "exists, protected by the sender"};
        case kManageRename:
            return {Held::Rename, nullptr};
        case kManageAppend:
            return mayReplace ? Decision{Held::Append, nullptr} : replaceOrSkip;
        case kManageCrc:
            // Only data whose CRC matches the sender's is ever continued.
            if (known && held.size > 0 && held.size <= offered.size) return {Held::Check, nullptr};
            if (held.size > 0) return replaceOrSkip;
            break;
        case kManageNewerOrLonger:
            if (offered.modified <= held.modified && (!known || offered.size <= held.size)) {
                return {Held::Skip, "exists, not older or shorter"};
            }
            return replaceOrSkip;
        case kManageNewer:
            if (offered.modified <= held.modified) return {Held::Skip, "exists, not older"};
            return replaceOrSkip;
        case kManageDifferent:
            if (offered.modified == held.modified && offered.size == held.size) {
                return {Held::Skip, "exists, unchanged"};
            }
            return replaceOrSkip;
        default:
            break;
    }
    if (record.fileOffer == kConvertResume && !record.textFile) {
        if (known && held.size >= offered.size) return {Held::Skip, "already complete"};
        return {Held::Continue, nullptr};
    }
    return replaceOrSkip;
}

// After the CRC check of the first bytes of the file we hold.
Decision decideChecked(const ZmPort& record, bool same, int64_t heldSize) {
    if (same && heldSize == record.fileSize) return {Held::Skip, "already complete, same CRC"};
    if (same && record.fileOffer == kConvertResume && !record.textFile)
        return {Held::Continue, nullptr};
    if (record.options & ZM_RX_OVERWRITE) return {Held::Replace, nullptr};
    return {Held::Skip, same ? "exists" : "exists, differs from the sender's"};
}

// A free name for a renamed file: the name with ".1", ".2", ... appended.
bool renameFree(ZmPort& record, char* path, std::size_t size) {
    char name[kNameSize];
    platform::FileInfo info{};
    for (int32_t n = 1; n < 1000; ++n) {
        if (!numberedName(name, kNameSize, record.fileName, n) ||
            !buildPath(path, size, record.directory, name)) {
            return false;
        }
        if (!platform::fileInfo(path, info)) {
            std::memcpy(record.fileName, name, std::strlen(name) + 1);
            return true;
        }
    }
    return false;
}

// Opens the file as decided and asks for the first byte wanted.
void openDecided(int32_t port, ZmPort& record, uint32_t now, Decision decision, int64_t heldSize) {
    char path[kPathSize];
    if (decision.what == Held::Skip) {
        skipOffered(port, record, now, decision.why);
        return;
    }
    if (decision.what == Held::Rename && !renameFree(record, path, sizeof path)) {
        skipOffered(port, record, now, "exists, no free name to rename to");
        return;
    }
    if (!buildPath(path, sizeof path, record.directory, record.fileName)) {
        skipOffered(port, record, now, "path too long");
        return;
    }
    int32_t handle = -1;
    record.position = 0;
    record.resumedAt = 0;
    if (decision.what == Held::Continue || decision.what == Held::Append) {
        // Appended data goes after what we hold; its positions are still the
        // sender's, from 0.
        handle = platform::fileOpenWrite(path);
        if (handle > 0 &&
            platform::fileSeek(handle, heldSize, platform::SeekFrom::Start) != heldSize) {
            platform::fileClose(handle);
            handle = -1;
        }
        if (decision.what == Held::Continue) {
            record.position = heldSize;
            record.resumedAt = heldSize;
        }
        ZMT_REPORT_AT(1, record, "COM%d: %s '%s' at %lld", port + 1,
                      decision.what == Held::Continue ? "Continuing" : "Appending to",
                      record.fileName, static_cast<long long>(heldSize));
    } else {
        handle = platform::fileCreate(path);
        ZMT_REPORT_AT(1, record, "COM%d: Creating '%s' (%lld bytes)", port + 1, record.fileName,
                      static_cast<long long>(record.fileSize));
    }
    if (handle <= 0) {
        // A directory of that name, or a file we may not write: this file
        // is left out and the batch goes on.
        skipOffered(port, record, now, "cannot be created");
        return;
    }
    platform::fileGatherWrites(handle);
    record.fileHandle = handle;
    record.tries = 0;
    askForPosition(record, now);
}

// Asks the sender for the CRC of the first bytes we hold (ZCRC with their
// count), and reads them ourselves meanwhile.
void askForCheck(ZmPort& record, uint32_t now) {
    sendHexHeader(record, kZcrc, static_cast<uint32_t>(record.checkCount));
    awaitAnswer(record, now, answerWaitMs());
}

void startCheck(int32_t port, ZmPort& record, uint32_t now, const char* path, int64_t heldSize) {
    int32_t handle = platform::fileOpenRead(path);
    if (handle <= 0 || !startFileCheck(record, handle, heldSize)) {
        if (handle > 0) platform::fileClose(handle);
        skipOffered(port, record, now, "exists, cannot be read to compare");
        return;
    }
    record.checkHandle = handle;
    record.peerCrcKnown = false;
    record.tries = 0;
    askForCheck(record, now);
    record.state = rxCheckFile;
}

// The file offered by a ZFILE subpacket: its name confined to the receive
// directory, then created, continued, compared or skipped.
void takeOfferedFile(int32_t port, ZmPort& record, uint32_t now) {
    FileHeader offered{};
    if (!parseFileHeader(record.data, record.reader.dataLength, offered)) {
        ++record.errors;
        sendHexHeader(record, kZnak, 0);
        return;
    }
    lastPathComponent(record.fileName, offered.name, kMaxNameChars);
    record.fileSize = offered.size;
    record.modified = offered.modified;
    record.mode = offered.mode;
    record.position = 0;
    record.resumedAt = 0;
    // Positions stay the sender's stream's; the file gets the local line ends.
    record.textFile = (record.options & ZM_RX_TEXT) != 0;
    record.pendingCr = false;
    if (!xfer::acceptableReceivedName(record.fileName)) {
        skipOffered(port, record, now, "refused name");
        return;
    }
    if (offered.size >= kLargestFile) {
        // Positions in ZMODEM headers are 32 bits.
        skipOffered(port, record, now, "4 GiB or larger, beyond ZMODEM's positions");
        return;
    }
    char path[kPathSize];
    if (!buildPath(path, sizeof path, record.directory, record.fileName)) {
        skipOffered(port, record, now, "path too long");
        return;
    }
    platform::FileInfo held{};
    if (!platform::fileInfo(path, held)) {
        if (record.fileManage & kManageSkipAbsent) {
            skipOffered(port, record, now, "not held here, the sender sends only those we hold");
            return;
        }
        openDecided(port, record, now, {Held::Replace, nullptr}, 0);
        return;
    }
    Decision decision = decideHeld(record, offered, held);
    if (decision.what == Held::Check) {
        startCheck(port, record, now, path, held.size);
    } else {
        openDecided(port, record, now, decision, held.size);
    }
}

// The sender's permission bits, in a form that cannot hurt: no set-user-ID,
// set-group-ID or sticky bit, nobody else may write, and we may always read
// and write it (to continue it later).
constexpr uint32_t kRegularFileType = 0100000;
uint32_t safePermissions(uint32_t mode) {
    return (mode & 0755) | 0600;
}

// ZEOF at our position: the file is whole. Its time is applied after it is
// closed, so that the close does not change it again.
void completeFile(int32_t port, ZmPort& record, uint32_t now) {
    static const uint8_t kCr = '\r';
    if (record.pendingCr && platform::fileWrite(record.fileHandle, &kCr, 1) != 1) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    record.pendingCr = false;
    int32_t closed = platform::fileClose(record.fileHandle);
    record.fileHandle = 0;
    if (closed != 0) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    char path[kPathSize];
    if (buildPath(path, sizeof path, record.directory, record.fileName)) {
        if (record.modified > 0) platform::setFileModified(path, record.modified);
        if ((record.mode & kRegularFileType) == kRegularFileType) {
            platform::setFilePermissions(path, safePermissions(record.mode));
        }
    }
    ++record.filesDone;
    ZMT_REPORT_AT(1, record, "COM%d: Received '%s' (%lld bytes)", port + 1, record.fileName,
                  static_cast<long long>(record.position));
    record.tries = 0;
    sendReceiverInit(record, now);
    record.state = rxAwaitFile;
}

// A ZACK of our position. While earlier output still waits for the port,
// it is held back: one ZACK of the latest position goes when the port takes
// output again, so a sender that does not read cannot pile them up.
void acknowledge(ZmPort& record) {
    if (outputWaiting(record)) {
        record.ackDue = true;
        return;
    }
    record.ackDue = false;
    sendHexHeader(record, kZack, static_cast<uint32_t>(record.position));
}

// A text file's data with every CR LF made LF, into local (room for n + 1:
// a CR held from the subpacket before may come first); a CR at the end is
// held (pendingCr) until the next byte shows whether an LF follows it.
int32_t textToLocal(ZmPort& record, int32_t n, uint8_t* local) {
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = record.data[i];
        if (record.pendingCr && c != '\n') local[out++] = '\r';
        record.pendingCr = c == '\r';
        if (!record.pendingCr) local[out++] = c;
    }
    return out;
}

void writeData(int32_t port, ZmPort& record, uint32_t now) {
    const FrameReader& reader = record.reader;
    int32_t n = reader.dataLength;
    uint8_t local[kMaxSubpacket + 1];
    const uint8_t* bytes = record.data;
    int32_t stored = n;
    if (record.textFile) {
        stored = textToLocal(record, n, local);
        bytes = local;
    }
    if (stored > 0 && platform::fileWrite(record.fileHandle, bytes, stored) != stored) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    record.position += n;
    record.rxBytes += n;
    record.tries = 0;
    awaitAnswer(record, now, answerWaitMs());
    if (reader.end == kZcrcq || reader.end == kZcrcw) acknowledge(record);
    if (reader.end == kZcrcw || reader.end == kZcrce) record.state = rxAwaitData;
}

bool endedByOtherEnd(int32_t port, ZmPort& record, FrameEvent event) {
    bool cancel = event == FrameEvent::Cancel;
    if (event == FrameEvent::Header &&
        (record.reader.type == kZabort || record.reader.type == kZferr ||
         record.reader.type == kZcan)) {
        // A sender that gives up is answered with ZFIN, as it expects.
        sendHexHeader(record, kZfin, 0);
        flushOutput(port, record);
        cancel = true;
    }
    if (!cancel) return false;
    ZMT_REPORT(record, "COM%d: Cancelled by the sender", port + 1);
    finishTransfer(port, kCancelled);
    return true;
}

// A sender that asks us to run a command (ZCOMMAND, announced in ZRQINIT)
// is refused at once: this receiver never runs anything.
bool refusesCommand(int32_t port, ZmPort& record, const Arrival& in) {
    bool announced =
        in.header && in.type == kZrqinit && record.reader.header[kZf0] == kCommandFollows;
    if (!announced && !(in.header && in.type == kZcommand)) return false;
    ZMT_REPORT(record, "COM%d: The sender asked to run a command: refused, commands are never run",
               port + 1);
    finishTransfer(port, kCommandRefused);
    return true;
}

// Every answer to a file offer (accept, resume, skip, end of batch) in the order the sender
// may send them.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void stepAwaitFile(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (refusesCommand(port, record, in)) return;
    if (in.header && in.type == kZfile) {
        record.fileOffer = record.reader.header[kZf0];
        record.fileManage = record.reader.header[kZf1];
        record.fileHeaderPending = true;
    } else if (in.header && in.type == kZsinit) {
        record.sinitFlags = record.reader.header[kZf0];
        record.sinitPending = true;
    } else if (in.event == FrameEvent::Data && record.fileHeaderPending) {
        record.fileHeaderPending = false;
        takeOfferedFile(port, record, now);
    } else if (in.event == FrameEvent::Data && record.sinitPending) {
        record.sinitPending = false;
        // The sender escapes every control character: unescaped ones are noise.
        if (record.sinitFlags & kTescctl) record.reader.ignoreControl = true;
        sendHexHeader(record, kZack, 1);
    } else if (in.event == FrameEvent::BadData &&
               (record.fileHeaderPending || record.sinitPending)) {
        ++record.errors;
        record.fileHeaderPending = record.sinitPending = false;
        sendHexHeader(record, kZnak, 0);
    } else if (in.header && in.type == kZfin) {
        sendHexHeader(record, kZfin, 0);
        record.ooSeen = 0;
        awaitAnswer(record, now, settings.timeUnit);
        record.state = rxAwaitOo;
    } else if (in.header && (in.type == kZrqinit || in.type == kZeof)) {
        // The sender missed our ZRINIT.
        sendReceiverInit(record, now);
    } else if (in.header && in.type == kZdata) {
        // Data of a file we skipped: not ours.
        resetReader(record.reader);
    } else if (deadlineMissed(port, record, now)) {
        bool started = record.filesDone + record.filesSkipped > 0;
        if (!started && static_cast<uint32_t>(now - record.startedAt) >= settings.startupTimeout) {
            finishTransfer(port, kNoStartup);
        } else if (!started || tryAgain(port, record, kTimedOut)) {
            sendReceiverInit(record, now);
        }
    }
}

void stepAwaitData(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZdata) {
        if (in.position == record.position) {
            record.state = rxData;
            awaitAnswer(record, now, answerWaitMs());
        } else {
            // A sender that keeps sending from elsewhere runs out of tries.
            resetReader(record.reader);
            if (tryAgain(port, record, kRetryLimit)) askForPosition(record, now);
        }
    } else if (in.header && in.type == kZeof) {
        if (in.position == record.position) completeFile(port, record, now);
    } else if (in.header && in.type == kZfile) {
        // The sender missed our ZRPOS; its subpacket follows.
        resetReader(record.reader);
        askForPosition(record, now);
    } else if (in.header && in.type == kZfin) {
        ZMT_REPORT(record, "COM%d: '%s' ended at %lld of %lld bytes", port + 1, record.fileName,
                   static_cast<long long>(record.position),
                   static_cast<long long>(record.fileSize));
        finishTransfer(port, kFileIncomplete);
    } else if (in.event == FrameEvent::BadHeader && !record.reader.wholeHeaderBad) {
        // A stray ZPAD in data still on its way from before our ZRPOS:
        // asking again for each would only make the sender start over and
        // over. The deadline asks again.
        ++record.errors;
    } else if (in.event == FrameEvent::BadHeader || record.readSinceAsk > kStrayAfterAsk) {
        // The header we wait for came damaged, or more has come than could
        // have been on its way when we asked (the header was lost, its ZPAD
        // damaged, and the sender streams on): ask again now rather than at
        // the deadline. Counted, so damage without end fails.
        if (tryAgain(port, record, kRetryLimit)) askForPosition(record, now);
    } else if (deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kTimedOut)) askForPosition(record, now);
    }
}

void stepData(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.event == FrameEvent::Data) {
        writeData(port, record, now);
    } else if (in.event == FrameEvent::BadData || in.event == FrameEvent::BadHeader) {
        ++record.errors;
        askForPosition(record, now);
    } else if (in.header) {
        // A header inside the data: the subpacket end was lost.
        ++record.errors;
        resetReader(record.reader);
        askForPosition(record, now);
    } else if (deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kTimedOut)) askForPosition(record, now);
    }
}

// Waiting for the sender's CRC of the bytes we hold (our own is read
// meanwhile, a piece a call).
void stepCheckFile(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZcrc) {
        record.peerCrc = in.position;
        record.peerCrcKnown = true;
    } else if (in.header && in.type == kZfile) {
        // The sender missed our ZCRC and offers the file again; its
        // subpacket is passed over.
        resetReader(record.reader);
        askForCheck(record, now);
    } else if (deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kTimedOut)) askForCheck(record, now);
    }
}

// Our side of the check: the next piece of our file, and once both CRCs are
// known, the decision.
void advanceCheck(int32_t port, ZmPort& record, uint32_t now) {
    if (record.checkHandle > 0) {
        CheckProgress progress = continueFileCheck(record, record.checkHandle);
        if (progress == CheckProgress::More) return;
        platform::fileClose(record.checkHandle);
        record.checkHandle = 0;
        if (progress == CheckProgress::ReadError) {
            finishTransfer(port, kDiskReadError);
            return;
        }
    }
    if (!record.peerCrcKnown) return;
    bool same = fileCheckCrc(record) == record.peerCrc;
    ZMT_REPORT_AT(1, record, "COM%d: '%s': first %lld bytes %s the sender's", port + 1,
                  record.fileName, static_cast<long long>(record.checkCount),
                  same ? "match" : "differ from");
    openDecided(port, record, now, decideChecked(record, same, record.checkCount),
                record.checkCount);
}

// "OO" from the sender, or a short wait, closes the session.
void stepAwaitOo(int32_t port, ZmPort& record, uint32_t now) {
    if (record.inputUsed == record.inputLength) {
        int32_t n = GetBlock(port, record.input, kInputChunk);
        record.inputLength = n > 0 ? n : 0;
        record.inputUsed = 0;
    }
    for (; record.inputUsed < record.inputLength; ++record.inputUsed) {
        if (record.input[record.inputUsed] == 'O') ++record.ooSeen;
    }
    // Success only once our ZFIN has gone to the port.
    if (outputWaiting(record)) {
        if (deadlinePassed(record, now)) finishTransfer(port, kTimedOut);
        return;
    }
    if (record.ooSeen >= 2 || deadlinePassed(record, now)) finishTransfer(port, 0);
}

// What one frame event (or, with none, the time) means in the present state.
void takeEvent(int32_t port, ZmPort& record, FrameEvent event, uint32_t now) {
    Arrival in = arrivalOf(event, record.reader);
    switch (record.state) {
        case rxAwaitFile:  // between files: the sender offers one, ends the batch, or has not heard
                           // us
            stepAwaitFile(port, record, in, now);
            break;
        case rxAwaitData:  // only data at our position is taken; anything else asks again
            stepAwaitData(port, record, in, now);
            break;
        case rxData:  // the subpackets of one ZDATA frame, written as they come
            stepData(port, record, in, now);
            break;
        case rxCheckFile:  // the sender's CRC of the bytes we hold decides their fate
            stepCheckFile(port, record, in, now);
            break;
        default:
            failBadState(port, record);
            break;
    }
}

}  // namespace

void runReceiveStep(int32_t port, ZmPort& record, uint32_t now) {
    if (record.state == rxStart) {
        sendReceiverInit(record, now);
        record.state = rxAwaitFile;
    }
    flushOutput(port, record);
    if (record.state == kStateIdle) return;

    if (record.state == rxAwaitOo) {
        stepAwaitOo(port, record, now);  // "OO" is raw bytes, not a frame
        return;
    }

    // Several frames a call, so that a fast sender is not held up between the
    // application's calls; bounded by kEventsPerStep.
    for (int k = 0; k < kEventsPerStep; ++k) {
        FrameEvent event = nextFrameEvent(port, record);
        if (record.state == kStateIdle || endedByOtherEnd(port, record, event)) return;
        takeEvent(port, record, event, now);
        if (record.state == rxCheckFile) advanceCheck(port, record, now);
        // Characters still waiting are read before the time is judged.
        if (record.state == kStateIdle || record.state == rxAwaitOo ||
            (event == FrameEvent::None && !inputWaiting(port, record))) {
            break;
        }
    }
    if (record.state != kStateIdle && flushOutput(port, record) && record.ackDue &&
        record.state != kStateIdle) {
        acknowledge(record);
        flushOutput(port, record);
    }
}

}  // namespace zmt
