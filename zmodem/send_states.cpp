// SPDX-License-Identifier: MIT
// The sending states 401..410: the auto-start string and ZRQINIT, the
// receiver's ZRINIT (its CRC, escaping and buffer size), ZSINIT when we
// escape control characters, per file ZFILE, ZRPOS or ZSKIP, the streamed
// ZDATA subpackets with repositioning on ZRPOS and windowing, ZEOF, and at
// the end ZFIN and "OO".
#include <cstring>

#include "platform/file_info.h"
#include "platform/platform.h"
#include "serial_port/plk64.h"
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

constexpr char kAutoStart[] = "rz\r";
constexpr int kSubpacketsPerStep = 4;

// The receiver holds what is queued in our port as well: new data waits
// while this much is still queued, so that a ZRPOS takes effect soon.
int32_t queueAhead() {
    return 2 * settings.subpacketSize + 1024;
}

void sendZfile(int32_t port, ZmPort& record, uint32_t now) {
    uint8_t header[4] = {0, 0, 0, 0};
    header[kZf0] = record.textFile                   ? kConvertNewline
                   : (record.options & ZM_TX_RESUME) ? kConvertResume
                                                     : kConvertBinary;
    // Continuing a file is safe only on data the receiver has compared with
    // ours: it asks for our CRC (ZCRC) of the bytes it holds.
    header[kZf1] = static_cast<uint8_t>((record.options >> 8) & kManageMask);
    if ((record.options & ZM_TX_RESUME) && !(record.options & ZM_TX_RESUME_UNCHECKED) &&
        !record.textFile) {
        header[kZf1] = kManageCrc;
    }
    sendBinaryHeaderBytes(record, kZfile, header);
    char baseName[kNameSize];
    lastPathComponent(baseName, record.fileName, kMaxNameChars);
    int32_t length = buildFileHeader(record.data, kMaxSubpacket, baseName, record.fileSize,
                                     record.modified, record.mode);
    sendSubpacket(record, record.data, length < 0 ? 0 : length, kZcrcw);
    awaitAnswer(record, now, answerWaitMs());
    record.state = txAwaitPos;
    ZMT_REPORT_AT(2, record, "COM%d: ZFILE '%s' %lld bytes", port + 1, baseName,
                  static_cast<long long>(record.fileSize));
}

void sendRqinit(ZmPort& record, uint32_t now) {
    if (!(record.options & ZM_TX_NO_AUTOSTART)) sendRaw(record, kAutoStart, 3);
    sendHexHeader(record, kZrqinit, 0);
    uint32_t wait = settings.timeUnit * 2;
    if (wait > settings.startupTimeout) wait = settings.startupTimeout;
    awaitAnswer(record, now, wait);
}

void sendSinit(ZmPort& record, uint32_t now) {
    uint8_t header[4] = {0, 0, 0, 0};
    header[kZf0] = kTescctl;
    sendBinaryHeaderBytes(record, kZsinit, header);
    const uint8_t noAttention[1] = {0};
    sendSubpacket(record, noAttention, 1, kZcrcw);
    awaitAnswer(record, now, answerWaitMs());
}

// Takes the next name off the list and offers it, or ends the batch.
void startNextFile(int32_t port, ZmPort& record, uint32_t now) {
    closeFileQuietly(record);
    record.tries = 0;
    while (record.nextName != nullptr && *record.nextName == ',') ++record.nextName;
    if (record.nextName == nullptr || *record.nextName == '\0') {
        sendHexHeader(record, kZfin, 0);
        awaitAnswer(record, now, answerWaitMs());
        record.state = txAwaitFin;
        return;
    }
    char* comma = std::strchr(record.nextName, ',');
    std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - record.nextName)
                                          : std::strlen(record.nextName);
    if (length > static_cast<std::size_t>(kMaxNameChars)) length = kMaxNameChars;
    std::memcpy(record.fileName, record.nextName, length);
    record.fileName[length] = '\0';
    record.nextName = comma != nullptr ? comma + 1 : record.nextName + std::strlen(record.nextName);

    char path[kPathSize];
    platform::FileInfo info{};
    int32_t handle = -1;
    if (buildPath(path, sizeof path, record.directory, record.fileName) &&
        platform::fileInfo(path, info)) {
        handle = platform::fileOpenRead(path);
    }
    if (handle <= 0) {
        ZMT_REPORT(record, "COM%d: Cannot open '%s'", port + 1, record.fileName);
        finishTransfer(port, kCannotOpenFile);
        return;
    }
    record.fileHandle = handle;
    if (info.size >= kLargestFile) {
        ZMT_REPORT(record, "COM%d: '%s' is 4 GiB or larger: ZMODEM cannot carry it", port + 1,
                   record.fileName);
        finishTransfer(port, kFileTooLarge);
        return;
    }
    record.fileSize = info.size;
    record.modified = info.modified;
    record.mode = info.mode;
    record.position = 0;
    record.ackedPosition = 0;
    record.resumedAt = 0;
    record.atEnd = false;
    record.textFile = (record.options & ZM_TX_TEXT) != 0;
    record.pendingLf = false;
    record.pendingCr = false;
    sendZfile(port, record, now);
}

// A text file's stream is the file with a CR added before every LF that has
// none: its position target is found by reading the file from its start. A target between the
// CR and the LF of one line end leaves the LF owed (pendingLf). Returns the
// stream position reached (less than target at the end of the file), or -1
// on a read error.
int64_t seekTextStream(ZmPort& record, int64_t target) {
    record.pendingLf = false;
    record.pendingCr = false;
    if (platform::fileSeek(record.fileHandle, 0, platform::SeekFrom::Start) != 0) return -1;
    int64_t stream = 0;
    int64_t file = 0;
    uint8_t chunk[kMaxSubpacket];
    while (stream < target) {
        int32_t n = platform::fileRead(record.fileHandle, chunk, sizeof chunk);
        if (n < 0) return -1;
        if (n == 0) break;
        int32_t i = 0;
        for (; i < n && stream < target; ++i) {
            int64_t width = chunk[i] == '\n' && !record.pendingCr ? 2 : 1;
            record.pendingCr = chunk[i] == '\r';
            if (stream + width > target) record.pendingLf = true;  // the CR has gone
            stream = stream + width > target ? target : stream + width;
            ++file;
        }
        if (i < n) break;
    }
    if (platform::fileSeek(record.fileHandle, file, platform::SeekFrom::Start) != file) return -1;
    return stream;
}

// Up to want bytes of a text file's stream into record.data: every byte
// read may become two, so half as many are read. Sets *fileEnded when the
// file has no more.
int32_t readTextStream(ZmPort& record, int32_t want, bool* fileEnded) {
    int32_t out = 0;
    if (record.pendingLf) {
        record.data[out++] = '\n';
        record.pendingLf = false;
    }
    int32_t room = (want - out) / 2;
    uint8_t chunk[kMaxSubpacket / 2 + 1];
    int32_t n = room > 0 ? platform::fileRead(record.fileHandle, chunk, room) : 0;
    if (n < 0) return -1;
    for (int32_t i = 0; i < n; ++i) {
        if (chunk[i] == '\n' && !record.pendingCr) record.data[out++] = '\r';
        record.pendingCr = chunk[i] == '\r';
        record.data[out++] = chunk[i];
    }
    *fileEnded = n < room;
    return out;
}

// Sends from position on: everything not yet received is dropped, here and
// in the port, and a ZDATA header says where the data continues.
void repositionTo(int32_t port, ZmPort& record, uint32_t position, uint32_t now) {
    discardOutput(port, record);
    int64_t target = position > record.fileSize ? record.fileSize : position;
    if (record.textFile) target = seekTextStream(record, position);
    if (target < 0 || (!record.textFile && platform::fileSeek(record.fileHandle, target,
                                                              platform::SeekFrom::Start) < 0)) {
        finishTransfer(port, kDiskReadError);
        return;
    }
    record.position = target;
    if (record.ackedPosition > target) record.ackedPosition = target;
    record.atEnd = false;
    sendBinaryHeader(record, kZdata, static_cast<uint32_t>(target));
    record.state = txStreaming;
    awaitAnswer(record, now, answerWaitMs());
}

void takeReceiverInit(int32_t port, ZmPort& record, const FrameReader& reader, uint32_t now) {
    uint8_t flags = reader.header[kZf0];
    record.crc32 = (flags & kCanFcs32) != 0 && settings.allowCrc32 != 0;
    if (flags & kEscapeControl) record.escaper.escapeControl = true;
    record.peerBuffer = reader.header[0] | (reader.header[1] << 8);
    ZMT_REPORT_AT(1, record, "COM%d: Receiver ready: CRC-%d, buffer %d%s", port + 1,
                  record.crc32 ? 32 : 16, static_cast<int>(record.peerBuffer),
                  (flags & kEscapeControl) ? ", escape control" : "");
    record.tries = 0;
    if (record.options & ZM_TX_ESCAPE_CONTROL) {
        record.escaper.escapeControl = true;
        sendSinit(record, now);
        record.state = txAwaitSinitAck;
        return;
    }
    startNextFile(port, record, now);
}

// Subpackets shrink when errors come close together (less is sent again
// after each) and grow back, up to the size set, after a clean run.
constexpr int32_t kSmallestSubpacket = 32;
constexpr int32_t kCloseErrorSubpackets = 8;
constexpr int32_t kCleanRunSubpackets = 16;

void shrinkAfterError(ZmPort& record, uint32_t position) {
    bool close = static_cast<int64_t>(position) - record.cleanSince <
                 int64_t{kCloseErrorSubpackets} * record.subpacket;
    record.recentErrors = close ? record.recentErrors + 1 : 1;
    record.cleanSince = position;
    record.waitAfterReposition = true;
    if (record.recentErrors >= 2 && record.subpacket > kSmallestSubpacket) {
        record.subpacket =
            record.subpacket / 2 < kSmallestSubpacket ? kSmallestSubpacket : record.subpacket / 2;
        record.recentErrors = 0;
    }
}

void growAfterCleanRun(ZmPort& record) {
    if (record.subpacket >= settings.subpacketSize ||
        record.position - record.cleanSince < int64_t{kCleanRunSubpackets} * record.subpacket) {
        return;
    }
    record.subpacket = record.subpacket * 2 > settings.subpacketSize ? settings.subpacketSize
                                                                     : record.subpacket * 2;
    record.cleanSince = record.position;
}

// The next subpacket of the file, when the port and the window have room.
void streamData(int32_t port, ZmPort& record, uint32_t now) {
    if (record.atEnd) {
        sendBinaryHeader(record, kZeof, static_cast<uint32_t>(record.position));
        awaitAnswer(record, now, answerWaitMs());
        record.tries = 0;
        record.state = txAwaitEofAck;
        return;
    }
    if (TxQue(port) > queueAhead()) return;
    int64_t window = settings.window;
    if (window > 0 && record.position - record.ackedPosition >= window) {
        // Waiting for a ZACK of the ZCRCQ subpackets sent; the deadline stands.
        return;
    }
    int32_t want = record.subpacket;
    bool fileEnded = false;
    int32_t n = record.textFile ? readTextStream(record, want, &fileEnded)
                                : platform::fileRead(record.fileHandle, record.data, want);
    if (n < 0) {
        finishTransfer(port, kDiskReadError);
        return;
    }
    if (!record.textFile) fileEnded = n < want || record.position + n >= record.fileSize;
    int64_t next = record.position + n;
    uint8_t end = kZcrcg;
    if (fileEnded) {
        end = kZcrce;
        record.atEnd = true;
    } else if (record.waitAfterReposition ||
               (record.peerBuffer > 0 && next - record.ackedPosition >= record.peerBuffer)) {
        // After an error the receiver confirms it is in step before more
        // data streams (what was still on its way is not mistaken for new).
        end = kZcrcw;
    } else if (window > 0 && (next / (window / 4 + 1)) != (record.position / (window / 4 + 1))) {
        end = kZcrcq;
    }
    sendSubpacket(record, record.data, n, end);
    record.waitAfterReposition = false;
    record.position = next;
    record.txBytes += n;
    growAfterCleanRun(record);
    if (end == kZcrcw) {
        record.state = txAwaitAck;
        awaitAnswer(record, now, answerWaitMs());
    } else if (end == kZcrcg || end == kZcrcq) {
        // Streaming on: the receiver says nothing unless something is wrong.
        awaitAnswer(record, now, answerWaitMs());
    }
}

bool failOnCancel(int32_t port, ZmPort& record, FrameEvent event) {
    if (event == FrameEvent::Cancel) {
        ZMT_REPORT(record, "COM%d: Cancelled by the receiver", port + 1);
        finishTransfer(port, kCancelled);
        return true;
    }
    if (event == FrameEvent::Header &&
        (record.reader.type == kZcan || record.reader.type == kZabort ||
         record.reader.type == kZferr)) {
        ZMT_REPORT(record, "COM%d: Receiver ended with frame %d", port + 1, record.reader.type);
        finishTransfer(port, kCancelled);
        return true;
    }
    if (event == FrameEvent::BadHeader || event == FrameEvent::BadData) ++record.errors;
    return false;
}

// A receiver that asks for the same position again and again does not get
// past it: that ends the transfer after the retry limit.
bool tryAgainOnSamePosition(ZmPort& record, uint32_t position) {
    if (record.lastRpos == position) {
        if (++record.rposRepeats > settings.retryLimit) return false;
    } else {
        record.lastRpos = position;
        record.rposRepeats = 0;
    }
    return true;
}

void skipFile(int32_t port, ZmPort& record, uint32_t now) {
    ++record.filesSkipped;
    ZMT_REPORT_AT(1, record, "COM%d: '%s' skipped by the receiver", port + 1, record.fileName);
    startNextFile(port, record, now);
}

void stepAwaitInit(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZrinit) {
        takeReceiverInit(port, record, record.reader, now);
    } else if (in.header && in.type == kZchallenge) {
        sendHexHeader(record, kZack, in.position);
    } else if (deadlineMissed(port, record, now)) {
        if (static_cast<uint32_t>(now - record.startedAt) >= settings.startupTimeout) {
            finishTransfer(port, kNoStartup);
        } else {
            sendRqinit(record, now);
        }
    }
}

// A receiver answers every ZRQINIT with a ZRINIT, and rz also sends one
// when it starts, so a second ZRINIT often arrives just after our ZSINIT or
// ZFILE went out. Answering each at once would offer the same thing twice
// and the receiver, reading the second offer in the middle of our data,
// would ask for the data again. Instead the offer is repeated only when no
// answer follows within half a time unit; the deadline is never pushed later,
// so a receiver that repeats ZRINIT without end still runs out of retries.
void offerAgainUnlessAnswered(ZmPort& record, uint32_t now) {
    uint32_t soon = armTick(now + settings.timeUnit / 2);
    if (record.deadline == 0 || static_cast<int32_t>(soon - record.deadline) < 0) {
        record.deadline = soon;
    }
}

void stepAwaitSinitAck(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZack) {
        startNextFile(port, record, now);
    } else if (in.header && in.type == kZrinit) {
        offerAgainUnlessAnswered(record, now);
    } else if (deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kRetryLimit)) sendSinit(record, now);
    }
}

void stepAwaitPos(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZrpos) {
        record.tries = 0;
        record.resumedAt = in.position > record.fileSize ? record.fileSize : in.position;
        if (record.resumedAt > 0) {
            ZMT_REPORT_AT(1, record, "COM%d: '%s' continues at %lld", port + 1, record.fileName,
                          static_cast<long long>(record.resumedAt));
        }
        record.ackedPosition = record.resumedAt;
        record.cleanSince = record.resumedAt;
        record.recentErrors = 0;
        record.waitAfterReposition = false;
        repositionTo(port, record, in.position, now);
    } else if (in.header && in.type == kZskip) {
        skipFile(port, record, now);
    } else if (in.header && in.type == kZcrc) {
        // The CRC of our first bytes, as many as the receiver holds (all of
        // the file for 0 or more than it has).
        int64_t count =
            in.position == 0 || in.position > record.fileSize ? record.fileSize : in.position;
        ZMT_REPORT_AT(1, record, "COM%d: Receiver asks for the CRC of the first %lld bytes",
                      port + 1, static_cast<long long>(count));
        if (!startFileCheck(record, record.fileHandle, count)) {
            finishTransfer(port, kDiskReadError);
            return;
        }
        record.state = txFileCrc;
    } else if (in.header && in.type == kZrinit) {
        offerAgainUnlessAnswered(record, now);
    } else if ((in.header && in.type == kZnak) || deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kRetryLimit)) sendZfile(port, record, now);
    }
}

// Streaming, and waiting for the ZACK of a ZCRCW: the reverse channel first,
// then more data.
void stepStreaming(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZrpos) {
        ++record.errors;
        if (tryAgainOnSamePosition(record, in.position)) {
            shrinkAfterError(record, in.position);
            repositionTo(port, record, in.position, now);
        } else {
            finishTransfer(port, kRetryLimit);
        }
        return;
    }
    if (in.header && in.type == kZack) {
        if (in.position <= record.position && in.position > record.ackedPosition) {
            record.ackedPosition = in.position;
        }
        awaitAnswer(record, now, answerWaitMs());
        if (record.state == txAwaitAck) {
            record.state = txStreaming;
            sendBinaryHeader(record, kZdata, static_cast<uint32_t>(record.position));
        }
        return;
    }
    if (in.header && in.type == kZskip) {
        discardOutput(port, record);
        skipFile(port, record, now);
        return;
    }
    if (deadlineMissed(port, record, now)) {
        // No answer to a ZCRCW or ZCRCQ: send again from the last
        // acknowledged byte.
        if (tryAgain(port, record, kRetryLimit)) {
            record.waitAfterReposition = true;
            repositionTo(port, record, static_cast<uint32_t>(record.ackedPosition), now);
        }
        return;
    }
    // A few subpackets a call keep a fast line busy between the
    // application's calls; the port's queue limits them.
    for (int k = 0; k < kSubpacketsPerStep && record.state == txStreaming && !outputWaiting(record);
         ++k) {
        int64_t before = record.position;
        bool wasAtEnd = record.atEnd;
        streamData(port, record, now);
        if (wasAtEnd || record.position == before || !flushOutput(port, record)) break;
    }
}

void stepAwaitEofAck(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZrinit) {
        ++record.filesDone;
        ZMT_REPORT_AT(1, record, "COM%d: Sent '%s' (%lld bytes)", port + 1, record.fileName,
                      static_cast<long long>(record.fileSize));
        startNextFile(port, record, now);
    } else if (in.header && in.type == kZrpos) {
        ++record.errors;
        shrinkAfterError(record, in.position);
        repositionTo(port, record, in.position, now);
    } else if (in.header && in.type == kZskip) {
        skipFile(port, record, now);
    } else if (deadlineMissed(port, record, now)) {
        if (tryAgain(port, record, kRetryLimit)) {
            sendBinaryHeader(record, kZeof, static_cast<uint32_t>(record.position));
            awaitAnswer(record, now, answerWaitMs());
        }
    }
}

// A piece of our file's CRC a call; the answer once it is whole.
void stepFileCrc(int32_t port, ZmPort& record, uint32_t now) {
    CheckProgress progress = continueFileCheck(record, record.fileHandle);
    if (progress == CheckProgress::ReadError) {
        finishTransfer(port, kDiskReadError);
    } else if (progress == CheckProgress::Done) {
        sendBinaryHeader(record, kZcrc, fileCheckCrc(record));
        awaitAnswer(record, now, answerWaitMs());
        record.state = txAwaitPos;
    }
}

void stepAwaitFin(int32_t port, ZmPort& record, const Arrival& in, uint32_t now) {
    if (in.header && in.type == kZfin) {
        sendRaw(record, "OO", 2);
        record.finishCode = 0;
        record.state = txDrain;
    } else if (deadlineMissed(port, record, now)) {
        if (record.tries >= settings.retryLimit) {
            // Every file was confirmed with ZRINIT; only the goodbye is missing.
            ZMT_REPORT(record, "COM%d: No ZFIN from the receiver", port + 1);
            finishTransfer(port, 0);
        } else {
            ++record.tries;
            sendHexHeader(record, kZfin, 0);
            awaitAnswer(record, now, answerWaitMs());
        }
    }
}

}  // namespace

// A file of 4 GiB or more cannot be carried (positions are 32 bits): such a
// list is refused before anything is sent.
bool listFitsPositions(int32_t port, ZmPort& record) {
    const char* name = record.fileList;
    while (*name != '\0') {
        const char* comma = std::strchr(name, ',');
        std::size_t whole =
            comma != nullptr ? static_cast<std::size_t>(comma - name) : std::strlen(name);
        std::size_t length = whole;
        char one[kNameSize];
        if (length > static_cast<std::size_t>(kMaxNameChars)) length = kMaxNameChars;
        std::memcpy(one, name, length);
        one[length] = '\0';
        char path[kPathSize];
        platform::FileInfo info{};
        if (length > 0 && buildPath(path, sizeof path, record.directory, one) &&
            platform::fileInfo(path, info) && info.size >= kLargestFile) {
            std::memcpy(record.fileName, one, length + 1);
            ZMT_REPORT(record, "COM%d: '%s' is 4 GiB or larger: ZMODEM cannot carry it", port + 1,
                       one);
            return false;
        }
        name = comma != nullptr ? comma + 1 : name + whole;
    }
    return true;
}

void runSendStep(int32_t port, ZmPort& record, uint32_t now) {
    if (record.state == txStart) {
        if (!listFitsPositions(port, record)) {
            finishTransfer(port, kFileTooLarge);
            return;
        }
        sendRqinit(record, now);
        record.state = txAwaitInit;
    }
    // Output first: nothing new is built while old output waits.
    bool drained = flushOutput(port, record);
    if (record.state == kStateIdle) return;
    if (record.state == txDrain) {
        if (drained) finishTransfer(port, record.finishCode);
        return;
    }

    if (record.state == txFileCrc) {
        stepFileCrc(port, record, now);
        if (record.state != kStateIdle) flushOutput(port, record);
        return;
    }

    FrameEvent event = nextFrameEvent(port, record);
    if (record.state == kStateIdle || failOnCancel(port, record, event)) return;
    Arrival in = arrivalOf(event, record.reader);

    switch (record.state) {
        case txAwaitInit:  // the receiver's ZRINIT tells what it can do
            stepAwaitInit(port, record, in, now);
            break;
        case txAwaitSinitAck:  // our escaping is agreed once the receiver acknowledges ZSINIT
            stepAwaitSinitAck(port, record, in, now);
            break;
        case txNextFile:  // the next name of the list, or ZFIN
            startNextFile(port, record, now);
            break;
        case txAwaitPos:  // ZRPOS gives where to start (beyond 0 when the receiver continues)
            stepAwaitPos(port, record, in, now);
            break;
        case txStreaming:  // repositioning, acknowledgements and a skip come in while data goes
        case txAwaitAck:
            stepStreaming(port, record, in, now);
            break;
        case txAwaitEofAck:  // ZRINIT after ZEOF: the receiver has the whole file
            stepAwaitEofAck(port, record, in, now);
            break;
        case txAwaitFin:  // the receiver's ZFIN ends the session; "OO" closes it
            stepAwaitFin(port, record, in, now);
            break;
        default:
            failBadState(port, record);
            break;
    }
    if (record.state != kStateIdle) flushOutput(port, record);
}

}  // namespace zmt
