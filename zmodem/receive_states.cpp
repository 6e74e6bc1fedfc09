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
#include "zmodem/file_header.h"
#include "zmodem/file_paths.h"
#include "zmodem/line_link.h"
#include "zmodem/reporting.h"
#include "zmodem/states.h"
#include "zmodem/zmt64.h"

namespace zmt {
namespace {

constexpr int kEventsPerStep = 8;

void sendReceiverInit(ZmPort& record, uint32_t now) {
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

// The file offered by a ZFILE subpacket: its name confined to the receive
// directory, then created, continued or skipped.
void takeOfferedFile(int32_t port, ZmPort& record, uint32_t now, uint8_t conversion) {
    FileHeader offered{};
    if (!parseFileHeader(record.data, record.reader.dataLength, offered)) {
        ++record.errors;
        sendHexHeader(record, kZnak, 0);
        return;
    }
    xfer::lastNameComponent(record.fileName, offered.name, kMaxNameChars);
    record.fileSize = offered.size;
    record.modified = offered.modified;
    record.mode = offered.mode;
    record.position = 0;
    record.resumedAt = 0;
    if (!xfer::acceptableReceivedName(record.fileName)) {
        skipOffered(port, record, now, "refused name");
        return;
    }
    char path[kPathSize];
    if (!buildPath(path, sizeof path, record.directory, record.fileName)) {
        skipOffered(port, record, now, "path too long");
        return;
    }
    platform::FileInfo existing{};
    bool exists = platform::fileInfo(path, existing);
    int32_t handle = -1;
    if (exists && conversion == kConvertResume) {
        if (offered.size >= 0 && existing.size >= offered.size) {
            skipOffered(port, record, now, "already complete");
            return;
        }
        handle = platform::fileOpenWrite(path);
        if (handle > 0 &&
            platform::fileSeek(handle, existing.size, platform::SeekFrom::Start) < 0) {
            platform::fileClose(handle);
            handle = -1;
        }
        record.position = existing.size;
        record.resumedAt = existing.size;
        ZMT_REPORT_AT(1, record, "COM%d: Continuing '%s' at %lld", port + 1, record.fileName,
                      static_cast<long long>(existing.size));
    } else if (exists && !(record.options & ZM_RX_OVERWRITE)) {
        skipOffered(port, record, now, "exists");
        return;
    } else {
        handle = platform::fileCreate(path);
        ZMT_REPORT_AT(1, record, "COM%d: Creating '%s' (%lld bytes)", port + 1, record.fileName,
                      static_cast<long long>(offered.size));
    }
    if (handle <= 0) {
        ZMT_REPORT(record, "COM%d: Cannot create '%s'", port + 1, record.fileName);
        finishTransfer(port, kCannotOpenFile);
        return;
    }
    record.fileHandle = handle;
    record.tries = 0;
    askForPosition(record, now);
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

void writeData(int32_t port, ZmPort& record, uint32_t now) {
    const FrameReader& reader = record.reader;
    int32_t n = reader.dataLength;
    if (n > 0 && platform::fileWrite(record.fileHandle, record.data, n) != n) {
        finishTransfer(port, kDiskWriteError);
        return;
    }
    record.position += n;
    record.rxBytes += n;
    record.tries = 0;
    awaitAnswer(record, now, answerWaitMs());
    if (reader.end == kZcrcq || reader.end == kZcrcw) {
        sendHexHeader(record, kZack, static_cast<uint32_t>(record.position));
    }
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

// Every answer to a file offer (accept, resume, skip, end of batch) in the order the sender
// may send them.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void stepAwaitFile(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZfile) {
        record.fileOffer = record.reader.header[kZf0];
        record.fileHeaderPending = true;
    } else if (in.header && in.type == kZsinit) {
        record.sinitFlags = record.reader.header[kZf0];
        record.sinitPending = true;
    } else if (in.event == FrameEvent::Data && record.fileHeaderPending) {
        record.fileHeaderPending = false;
        takeOfferedFile(port, record, now, record.fileOffer);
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
    } else if (deadlinePassed(record, now)) {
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
            ++record.errors;
            resetReader(record.reader);
            askForPosition(record, now);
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
    } else if (in.event == FrameEvent::BadHeader) {
        // Data still on its way from before our ZRPOS looks like damaged
        // headers: asking again for each would only make the sender start
        // over and over. The deadline asks again.
        ++record.errors;
    } else if (deadlinePassed(record, now)) {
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
    } else if (deadlinePassed(record, now)) {
        if (tryAgain(port, record, kTimedOut)) askForPosition(record, now);
    }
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
        if (event == FrameEvent::None || record.state == kStateIdle || record.state == rxAwaitOo) {
            break;
        }
    }
    if (record.state != kStateIdle) flushOutput(port, record);
}

}  // namespace zmt
