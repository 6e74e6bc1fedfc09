/* SPDX-License-Identifier: MIT */
// One end of a block transfer (BKT64) on one port: starts it, moves it on one
// bkDriver call at a time, and follows the library's file counters to know
// which file is moving, how far it has got and which files were completed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cli/progress.h"

namespace cli {

struct FileOutcome {
    std::string name;       // as the library names it (the last path component when batched)
    int64_t size = -1;      // bytes; -1 when unknown (an XMODEM receiver learns no size)
    int64_t bytes = 0;      // bytes moved so far
    double beganAt = 0;     // when the file was opened or announced
    double dataAt = 0;      // when its first data moved (0: not yet)
    double endedAt = 0;     // when its EOT was acknowledged (0: not yet)
    bool complete = false;  // the peer acknowledged the file's end
};

class BlockEnd {
  public:
    enum class Role { Sender, Receiver };

    BlockEnd(int32_t port, Role role, bool batch);

    // bkStartTx with a file name or a comma-separated list (batch).
    void startSend(const std::string& fileList, bool oneK);
    // bkStartRx; fileName names the file for a single-file (XMODEM) receive,
    // shown as displayName when that is given.
    void startReceive(const std::string& fileName, char startupChar,
                      const std::string& displayName = "");

    // One bkDriver call. Returns whether anything moved (state or counts),
    // so that the caller can rest when nothing did.
    bool step();
    // Counts a finished transfer as a success after all (the caller has
    // decided that its failure does not matter).
    void forgiveResult() { result_ = 0; }
    // Tells the peer to cancel (eight CAN) and ends the transfer (bkAbort).
    void cancel();
    // Only tells the peer to cancel: drops what waits to go out and sends
    // eight CAN (after a failure of this end, which the library ended).
    void sendCancel();
    // Ends a transfer that never began, without telling the peer anything.
    void giveUp();

    int32_t port() const { return port_; }
    Role role() const { return role_; }
    bool running() const { return running_; }
    // The driver state after the last step (0 idle).
    int32_t state() const { return state_; }
    // Result of the finished transfer (0 success); meaningful once !running().
    int32_t result() const { return result_; }
    int32_t errorState() const { return errorState_; }
    // True until the first packet has come or gone.
    bool beforeFirstPacket() const;
    double startedAt() const { return startedAt_; }
    const std::vector<FileOutcome>& files() const { return files_; }
    // The file that is moving now, or nullptr.
    const FileOutcome* currentFile() const;
    LaneStatus laneStatus() const;
    // True while (or after) the sender sends the empty packet 0 that ends a batch.
    bool endingBatch() const { return endOfBatch_; }
    // The sender has written the empty packet 0 that ends a batch.
    bool endOfBatchSent() const { return endOfBatch_ && txBytes_ > txAtEndOfBatch_; }
    // The sender had every data packet acknowledged and its EOT written when
    // the transfer ended.
    bool endedAwaitingEotAck() const { return eotStage_; }
    // No packet data arrived after the last file that was completed.
    bool quietSinceLastFile() const { return rxBytes_ == rxAtLastEnd_; }
    // A sender that waits for its transmit queue to drain before it writes
    // more (a streaming sender keeps at most one packet queued).
    bool heldByTransmitQueue() const;
    // A batch receive that the library ended with success while it waited for
    // the next packet 0: the sender stopped between files without the
    // batch's empty packet 0.
    bool endedWithoutEndOfBatch() const { return noEndOfBatch_; }
    // The last error text line the library queued ("!COM1: Error -309 (...) @ State=213").
    const std::string& lastErrorLine() const { return lastErrorLine_; }
    // True when one of the last few messages holds text (a refusal comes
    // a few lines before its error line).
    bool saidRecently(const std::string& text) const;

    // Called for every message the library queues (trailing line feeds removed).
    std::function<void(const std::string&)> onMessage;
    // Called when a file's end has been acknowledged.
    std::function<void(const FileOutcome&)> onFileComplete;

  private:
    void followFiles();
    void beginFile(const std::string& name, int64_t size);
    void completeCurrentFile();
    void updateBytes();
    void drainMessages();
    void finish();

    int32_t port_;
    Role role_;
    bool batch_;
    bool running_ = false;
    int32_t state_ = 0;
    int32_t result_ = 0;
    int32_t errorState_ = 0;
    int32_t rxBytes_ = 0;
    int32_t txBytes_ = 0;
    int32_t byteBase_ = 0;  // the counter's value when the current file began
    bool fileOpen_ = false;
    bool endOfBatch_ = false;
    int32_t filesBegun_ = 0;
    int32_t filesDone_ = 0;
    int32_t txAtEndOfBatch_ = 0;
    int32_t rxAtLastEnd_ = 0;
    bool eotStage_ = false;
    bool noEndOfBatch_ = false;
    double startedAt_ = 0;
    std::vector<FileOutcome> files_;
    std::string lastErrorLine_;
    std::deque<std::string> recentLines_;
};

}  // namespace cli
