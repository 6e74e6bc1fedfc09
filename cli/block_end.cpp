/*
 * Drives one end of a block transfer on a port and turns the library's state numbers and byte
 * counters into a list of files with sizes, times and completion. startSend or startReceive begins
 * the transfer; after that the caller repeats step, which runs the driver once, compares state and
 * counters with those of the step before, and hands the difference to followTransition and
 * updateBytes. State 0 ends the transfer through finish, while cancel and giveUp end it early.
 * Once running_ is false, step does nothing, and the status queries report what was last recorded.
 */
#include "cli/block_end.h"

#include <algorithm>

#include "block_transfer/bkt64.h"
#include "cli/block_states.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

constexpr int32_t kCan = 0x18;
constexpr int kCancelCount = 8;
constexpr int32_t kPacketZeroBytes = 128;

// Driver states that the tool follows to see files begin and end.
using namespace block_state;

}  // namespace

BlockEnd::BlockEnd(int32_t port, Role role, bool batch) : port_(port), role_(role), batch_(batch) {}

void BlockEnd::startSend(const std::string& fileList, bool oneK) {
    bkStartTx(port_, fileList.c_str(), oneK ? 1 : 0, batch_ ? 1 : 0);
    running_ = true;
    // Read at once so that the first step has a real earlier state to compare with; a stale one
    // could hide or invent a transition.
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
    // The size -1 means unknown, so updateBytes sets no upper limit. In a batch, files begin in
    // followTransition instead.
    if (!batch_) beginFile(displayName.empty() ? fileName : displayName, -1);  // created at once
    drainMessages();
}

bool BlockEnd::step() {
    if (!running_) return false;
    int32_t before = state_;
    int32_t rc = bkDriver(port_);
    // A hold leaves state and counters as they were and counts as no movement.
    if (rc == BK_DRIVER_HOLD) {
        drainMessages();
        return false;
    }
    int32_t after = rc < 0 ? 0 : rc;  // -313: finished by the deadline
    int32_t rx = bkGetParameter(port_, BK_GET_RX_BYTES);
    int32_t tx = bkGetParameter(port_, BK_GET_TX_BYTES);
    // Must be worked out before the stored counters are overwritten just below.
    bool moved = after != before || rx != rxBytes_ || tx != txBytes_;
    rxBytes_ = rx;
    txBytes_ = tx;
    state_ = after;
    drainMessages();
    // Runs after the counters are stored, because beginFile takes byteBase_ from them, and before
    // updateBytes, so that a file completed in this step is already closed and keeps its final
    // count.
    if (after != before) followTransition(before, after);
    updateBytes();
    if (after == 0) {
        finish();
        // Uses the state before this step, as state_ is already 0 here. It marks a batch that
        // ended without error while the receiver was still asking for the next packet 0.
        noEndOfBatch_ = role_ == Role::Receiver && batch_ && result_ == 0 &&
                        (before == kRxSendStartup || before == kRxAwaitStartupAnswer);
    }
    return moved;
}

void BlockEnd::followTransition(int32_t from, int32_t to) {
    if (role_ == Role::Sender) {
        if (from == kTxOpenFile && to == kTxAwaitStartup) {
            char name[1024] = {0};
            bkGetFileName(port_, name, sizeof name - 1);
            // An empty name stands for the end of the batch, so no file is recorded for it.
            endOfBatch_ = name[0] == '\0';
            if (!endOfBatch_) beginFile(name, bkGetParameter(port_, BK_GET_FILE_SIZE));
        } else if (from == kTxAwaitEotAck && to == kTxOpenFile) {
            completeCurrentFile();  // EOT acknowledged, the batch goes on
        }
        return;
    }
    // The batch_ test matters: startReceive has already recorded a single file, and it would
    // otherwise be listed twice.
    if (batch_ && from == kRxStorePacket && to == kRxSendStartup) {
        // Packet 0 was stored and its file created.
        char name[1024] = {0};
        bkGetFileName(port_, name, sizeof name - 1);
        beginFile(name, bkGetParameter(port_, BK_GET_FILE_SIZE));
    } else if (batch_ && from == kRxAwaitHeader && to == kRxStart) {
        completeCurrentFile();  // EOT acknowledged, the next file may follow
    }
}

void BlockEnd::beginFile(const std::string& name, int64_t size) {
    FileOutcome file;
    file.name = name;
    file.size = size;
    file.beganAt = monotonicSeconds();
    files_.push_back(file);
    fileOpen_ = true;
    // The counter's value at the file's start, which updateBytes subtracts to count this file
    // alone.
    byteBase_ = role_ == Role::Sender ? txBytes_ : rxBytes_;
}

void BlockEnd::completeCurrentFile() {
    if (!fileOpen_) return;
    FileOutcome& file = files_.back();
    file.complete = true;
    file.endedAt = monotonicSeconds();
    // An acknowledged file counts in full, whatever updateBytes last recorded.
    if (role_ == Role::Sender && file.size >= 0) file.bytes = file.size;
    // A file for which no data was seen, such as an empty one, gets its end as the start of its
    // data.
    if (file.dataAt == 0) file.dataAt = file.endedAt;
    // Cleared before the callback, so currentFile no longer returns this file while onFileComplete
    // runs.
    fileOpen_ = false;
    if (onFileComplete) onFileComplete(file);
}

void BlockEnd::updateBytes() {
    if (!fileOpen_) return;
    FileOutcome& file = files_.back();
    int64_t moved;
    if (role_ == Role::Sender) {
        // A batch sender's packet 0 is not file data. With byteBase_ at 5000 and the counter at
        // 6152, 6152 - 5000 - 128 gives 1024 bytes of the file.
        moved = static_cast<int64_t>(txBytes_) - byteBase_ - (batch_ ? kPacketZeroBytes : 0);
    } else {
        moved = static_cast<int64_t>(rxBytes_) - byteBase_;
    }
    // The difference is negative until packet 0 has been counted, hence the lower limit. The upper
    // one hides padding: a 300-byte file sent in a 1024-byte packet shows 300.
    moved = std::max<int64_t>(moved, 0);
    if (file.size >= 0) moved = std::min(moved, file.size);
    if (moved > 0 && file.dataAt == 0) file.dataAt = monotonicSeconds();
    file.bytes = moved;
}

void BlockEnd::finish() {
    running_ = false;
    result_ = bkGetParameter(port_, BK_GET_RESULT);
    errorState_ = bkGetParameter(port_, BK_GET_ERROR_STATE);
    // A single-file transfer ends with the acknowledged EOT.
    if (result_ == 0 && !batch_) completeCurrentFile();
    drainMessages();
}

void BlockEnd::cancel() {
    if (!running_) return;
    // Has to come before giveUp, which ends the transfer on this side only and sends no CAN
    // itself.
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
    return rxBytes_ == 0 &&
           (state_ == kRxStart || state_ == kRxSendStartup || state_ == kRxAwaitStartupAnswer ||
            state_ == kRxOpenFile || state_ == kRxFirstPacket);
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
        // Counting from the first data keeps the startup wait out of the elapsed time.
        status.startedAt = file->dataAt != 0 ? file->dataAt : file->beganAt;
        // The other end's own pauses (U-Boot waits 4 s after a packet 0
        // before it asks for the data) are shown as such, not as a stall.
        if (running_ && role_ == Role::Sender &&
            (state_ == kTxAwaitStartup || state_ == kTxAwaitEotAck))
            status.phase = "waiting for the receiver";
        else if (running_ && role_ == Role::Receiver &&
                 (state_ == kRxSendStartup || state_ == kRxAwaitStartupAnswer))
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

void BlockEnd::drainMessages() {
    char text[128];
    // Reads until the library has no more messages. A line starting with '!' is also kept as the
    // last error, and later ones replace it.
    while (bkGetMessage(port_, text, sizeof text) > 0) {
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line[0] == '!') lastErrorLine_ = line;
        if (onMessage) onMessage(line);
    }
}

}  // namespace cli
