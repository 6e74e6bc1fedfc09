// SPDX-License-Identifier: MIT
#include "cli/block/block_end.h"

#include <algorithm>

#include "block_transfer/bkt64.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

constexpr int32_t kCan = 0x18;
constexpr int kCancelCount = 8;
constexpr int32_t kPacketZeroBytes = 128;
// Messages kept for saidRecently: a refusal and the lines of its error.
constexpr std::size_t kRecentLines = 6;
constexpr int32_t kEot = 0x04;
// A streaming sender writes its next packet only while at most one 1K
// packet's line bytes wait to go out.
constexpr int32_t kOnePacketOnTheLine = 1024 + 5;

}  // namespace

BlockEnd::BlockEnd(int32_t port, Role role, bool batch) : port_(port), role_(role), batch_(batch) {}

void BlockEnd::startSend(const std::string& fileList, bool oneK) {
    bkStartTx(port_, fileList.c_str(), oneK ? 1 : 0, batch_ ? 1 : 0);
    running_ = true;
    state_ = bkGetParameter(port_, BK_GET_STATE);
    startedAt_ = monotonicSeconds();
    drainMessages();
}

void BlockEnd::startReceive(const std::string& fileName, char startupChar,
                            const std::string& displayName) {
    bkStartRx(port_, fileName.empty() ? nullptr : fileName.c_str(), startupChar, batch_ ? 1 : 0);
    running_ = true;
    state_ = bkGetParameter(port_, BK_GET_STATE);
    startedAt_ = monotonicSeconds();
    if (!batch_) beginFile(displayName.empty() ? fileName : displayName, -1);  // created at once
    drainMessages();
}

bool BlockEnd::step() {
    if (!running_) return false;
    int32_t before = state_;
    int32_t rc = bkDriver(port_);
    if (rc == BK_DRIVER_HOLD) {
        drainMessages();
        return false;
    }
    int32_t after = rc < 0 ? 0 : rc;  // -313: finished by the deadline
    int32_t rx = bkGetParameter(port_, BK_GET_RX_BYTES);
    int32_t tx = bkGetParameter(port_, BK_GET_TX_BYTES);
    bool moved = after != before || rx != rxBytes_ || tx != txBytes_;
    rxBytes_ = rx;
    txBytes_ = tx;
    state_ = after;
    drainMessages();
    if (after != before) followFiles();
    updateBytes();
    if (after == 0) {
        finish();
        // The library ends a batch receive with success when the sender went
        // quiet after every announced file, and says so.
        noEndOfBatch_ = role_ == Role::Receiver && batch_ && result_ == 0 &&
                        saidRecently("No end-of-batch packet");
    }
    return moved;
}

// The library counts the files of the transfer that have begun and those
// that are done; a change of either is a file's beginning or end.
void BlockEnd::followFiles() {
    int32_t done = bkGetParameter(port_, BK_GET_FILES_DONE);
    int32_t begun = bkGetParameter(port_, BK_GET_FILES_BEGUN);
    if (done > filesDone_) {
        filesDone_ = done;
        completeCurrentFile();
        rxAtLastEnd_ = rxBytes_;
    }
    if (begun > filesBegun_) {
        filesBegun_ = begun;
        // A single-file receive shows its file from the start.
        if (role_ == Role::Sender || batch_) {
            char name[1024] = {0};
            bkGetFileName(port_, name, sizeof name - 1);
            beginFile(name, bkGetParameter(port_, BK_GET_FILE_SIZE));
        }
    }
    if (role_ == Role::Sender && batch_ && !endOfBatch_ && filesBegun_ == filesDone_) {
        // Between files the name is the last one sent until the next is taken
        // off the list; an empty one means the list is used up.
        char name[2] = {0};
        bkGetFileName(port_, name, sizeof name);
        if (name[0] == '\0' && state_ != 0) {
            endOfBatch_ = true;
            txAtEndOfBatch_ = txBytes_;
        }
    }
}

void BlockEnd::beginFile(const std::string& name, int64_t size) {
    FileOutcome file;
    file.name = name;
    file.size = size;
    file.beganAt = monotonicSeconds();
    files_.push_back(file);
    fileOpen_ = true;
    byteBase_ = role_ == Role::Sender ? txBytes_ : rxBytes_;
}

void BlockEnd::completeCurrentFile() {
    if (!fileOpen_) return;
    FileOutcome& file = files_.back();
    file.complete = true;
    file.endedAt = monotonicSeconds();
    if (role_ == Role::Sender && file.size >= 0) file.bytes = file.size;
    if (file.dataAt == 0) file.dataAt = file.endedAt;
    fileOpen_ = false;
    if (onFileComplete) onFileComplete(file);
}

void BlockEnd::updateBytes() {
    if (!fileOpen_) return;
    FileOutcome& file = files_.back();
    int64_t moved;
    if (role_ == Role::Sender) {
        moved = static_cast<int64_t>(txBytes_) - byteBase_ - (batch_ ? kPacketZeroBytes : 0);
    } else {
        moved = static_cast<int64_t>(rxBytes_) - byteBase_;
    }
    moved = std::max<int64_t>(moved, 0);
    if (file.size >= 0) moved = std::min(moved, file.size);
    if (moved > 0 && file.dataAt == 0) file.dataAt = monotonicSeconds();
    file.bytes = moved;
}

void BlockEnd::finish() {
    running_ = false;
    result_ = bkGetParameter(port_, BK_GET_RESULT);
    errorState_ = bkGetParameter(port_, BK_GET_ERROR_STATE);
    // Every packet so far acknowledged and the EOT the last thing written:
    // the sender had all its data through when it failed.
    eotStage_ = role_ == Role::Sender &&
                bkGetParameter(port_, BK_GET_PACKETS_ACKED) ==
                    bkGetParameter(port_, BK_GET_PACKET_NUMBER) &&
                bkGetParameter(port_, BK_GET_PACKETS_ACKED) > 0 &&
                bkGetParameter(port_, BK_GET_LAST_TX_CHAR) == kEot;
    drainMessages();
}

void BlockEnd::cancel() {
    if (!running_) return;
    sendCancel();
    giveUp();
}

void BlockEnd::sendCancel() {
    TxFlush(port_);
    for (int i = 0; i < kCancelCount; ++i) PutChar(port_, kCan);
}

void BlockEnd::giveUp() {
    if (!running_) return;
    bkAbort(port_);
    state_ = 0;
    running_ = false;
    result_ = bkGetParameter(port_, BK_GET_RESULT);
    errorState_ = 0;
    drainMessages();
}

bool BlockEnd::beforeFirstPacket() const {
    if (!running_) return false;
    if (role_ == Role::Sender) return txBytes_ == 0;
    return rxBytes_ == 0;
}

bool BlockEnd::heldByTransmitQueue() const {
    return running_ && role_ == Role::Sender && TxQue(port_) > kOnePacketOnTheLine;
}

const FileOutcome* BlockEnd::currentFile() const {
    return fileOpen_ ? &files_.back() : nullptr;
}

LaneStatus BlockEnd::laneStatus() const {
    LaneStatus status;
    if (const FileOutcome* file = currentFile()) {
        status.fileName = file->name;
        status.done = file->bytes;
        status.total = file->size;
        status.startedAt = file->dataAt != 0 ? file->dataAt : file->beganAt;
        // The other end's own pauses (U-Boot waits 4 s after a packet 0
        // before it asks for the data) are shown as such, not as a stall.
        // Nothing of the file's data moved yet, or (sending) all of it went
        // and only the receiver's answer to the EOT is awaited.
        bool allSent = file->size >= 0 && file->bytes >= file->size;
        if (running_ && role_ == Role::Sender && (file->bytes == 0 || allSent))
            status.phase = "waiting for the receiver";
        else if (running_ && role_ == Role::Receiver && file->bytes == 0)
            status.phase = "waiting for the sender";
        return status;
    }
    if (!running_) {
        status.phase = result_ == 0 ? "done" : "stopped";
    } else if (role_ == Role::Sender) {
        status.phase = endOfBatch_ ? "ending the batch" : "waiting for the receiver";
    } else {
        status.phase = "waiting for the sender";
    }
    return status;
}

bool BlockEnd::saidRecently(const std::string& text) const {
    for (const std::string& line : recentLines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void BlockEnd::drainMessages() {
    char text[128];
    while (bkGetMessage(port_, text, sizeof text) > 0) {
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line[0] == '!') lastErrorLine_ = line;
        recentLines_.push_back(line);
        if (recentLines_.size() > kRecentLines) recentLines_.pop_front();
        if (onMessage) onMessage(line);
    }
}

}  // namespace cli
