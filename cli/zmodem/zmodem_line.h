/* SPDX-License-Identifier: MIT */
// One line's ZMODEM transfer for the drive loop (a sender, a receiver, or
// both over the virtual cable), and what the receiving side does with the
// files offered to it. The single-line commands and the many-lines run use
// the same pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_error.h"
#include "cli/embedding_hooks.h"
#include "cli/line_transfer.h"
#include "cli/receive_staging.h"
#include "cli/received_name.h"
#include "cli/text_format.h"
#include "cli/zmodem/zmodem_command.h"
#include "cli/zmodem/zmodem_progress.h"
#include "zmodem/zmt64.h"

namespace cli {

// Shows (unless quiet) the texts the port has queued.
void showMessages(int32_t port, bool quiet, ZmodemProgress& progress);
// The name of the file the port moves (or moved last).
std::string currentName(int32_t port);

// What the receiving side did with the files offered to it: each finished
// file moved from the staging directory to its name, each skipped one
// counted as not saved, and at the end an incomplete one kept as NAME.part.
class ReceivedFiles {
  public:
    ReceivedFiles(int32_t port, ReceiveStaging& staging) : port_(port), staging_(staging) {}

    // --resume: the NAME.part files wait in the staging directory as NAME,
    // where the library continues one when the sender asks for it.
    void offerPartsForResume() {
        for (const auto& part : staging_.stagePartsForResume()) resumable_.push_back(part);
    }

    // Called after each driver call: a file counts as done in the call that
    // finishes it, before the sender can offer the next one.
    void look() {
        int32_t done = zmGetParameter(port_, ZM_GET_FILES_DONE);
        int32_t skipped = zmGetParameter(port_, ZM_GET_FILES_SKIPPED);
        if (done > doneSeen_) {
            doneSeen_ = done;
            std::string name = currentName(port_);
            int32_t resumedAt = zmGetParameter(port_, ZM_GET_RESUMED_AT);
            if (resumedAt > 0) {
                notes_.push_back(name + " continues the local " + name + ".part: its first " +
                                 std::to_string(resumedAt) +
                                 " bytes are the local data, the rest came from the sender");
            }
            forgetResumable(name);
            keep(name);
        }
        if (skipped > skippedSeen_) {
            skippedSeen_ = skipped;
            std::string name = currentName(port_);
            std::string why = receivedNameProblem(name);
            if (why.empty() && resumableSize(name) >= 0)
                why = "the sender did not continue the local " + name +
                      ".part (it asked for the whole file, or that is not shorter)";
            problems_.push_back("'" + visibleText(name) + "' was not saved: " +
                                (why.empty() ? "its name cannot be used here" : why));
            localFailure_ = true;
        }
    }

    // After the transfer: what is still staged did not arrive whole.
    void keepIncomplete(int64_t announcedSize) {
        for (const std::string& name : staging_.stagedNames()) {
            try {
                // A NAME.part the sender did not touch goes back unchanged.
                bool untouched = resumableSize(name) == fileSizeOf(staging_.stagedPath(name));
                std::string kept = staging_.keepPartial(name);
                if (kept.empty() || untouched) continue;
                watchPartialKept(staging_.displayPath(kept));
                incomplete_ = true;
                problems_.push_back(
                    "incomplete file kept as " + staging_.displayPath(kept) + " (" +
                    std::to_string(fileSizeOf(kept)) +
                    (announcedSize >= 0 ? " of " + std::to_string(announcedSize) : "") + " bytes)");
            } catch (const CliError& error) {
                problems_.push_back(error.what());
                localFailure_ = true;
            }
        }
    }

    const std::vector<std::string>& saved() const { return saved_; }
    const std::vector<std::string>& notes() const { return notes_; }
    const std::vector<std::string>& problems() const { return problems_; }
    bool localFailure() const { return localFailure_; }
    bool incomplete() const { return incomplete_; }

  private:
    void keep(const std::string& name) {
        if (name.empty()) return;
        std::string staged = staging_.stagedPath(name);
        try {
            // The library set the sender's bits (without set-ID or write for
            // others); the user's umask has the last word.
            applySenderMode(staged, permissionsOf(staged));
            std::string path = staging_.keepComplete(name);
            if (!path.empty()) saved_.push_back(staging_.displayPath(path));
            if (!path.empty()) watchFileDone({name, fileSizeOf(path), saved_.back()});
        } catch (const CliError& error) {
            // The data are complete: keep them where the user finds them.
            std::string kept;
            try {
                kept = staging_.keepPartial(name);
            } catch (const CliError&) {
            }
            problems_.push_back(
                std::string(error.what()) +
                (kept.empty() ? ""
                              : "; the complete file is kept as " + staging_.displayPath(kept)));
            localFailure_ = true;
        }
    }

    long long resumableSize(const std::string& name) const {
        for (const auto& part : resumable_)
            if (part.first == name) return part.second;
        return -1;
    }

    void forgetResumable(const std::string& name) {
        resumable_.erase(std::remove_if(resumable_.begin(), resumable_.end(),
                                        [&](const auto& part) { return part.first == name; }),
                         resumable_.end());
    }

    int32_t port_;
    ReceiveStaging& staging_;
    int32_t doneSeen_ = 0;
    int32_t skippedSeen_ = 0;
    std::vector<std::pair<std::string, long long>> resumable_;  // staged NAME.part, by size
    std::vector<std::string> saved_;
    std::vector<std::string> notes_;
    std::vector<std::string> problems_;
    bool localFailure_ = false;
    bool incomplete_ = false;
};

// What the library shows of its progress: while none of it changes and no
// character comes, a step has nothing to do.
struct ZmodemProgressFigures {
    int64_t values[6] = {};
    bool operator==(const ZmodemProgressFigures& other) const;
};

// Tells an embedding application's watcher of each file the receiver has
// confirmed. By then the sender may have taken up the next file: the name
// and size are those seen before the driver call that confirmed it.
struct SentFiles {
    int32_t confirmed = 0;
    std::string name;
    int32_t size = -1;
    void look(int32_t sender);
};

// How a line's ZMODEM transfer is driven.
struct ZmodemLineSettings {
    bool quiet = false;
    bool loopback = false;  // both ends here: no cancel sequence on a line
    int64_t timeUnitMs = 1000;
    int32_t baud = 0;
    // Called after every step; returns whether to go on, cancel or end here.
    std::function<RoundAnswer()> eachRound;
};

// The ZMODEM ends of one line (one, or both over the virtual cable) as one
// transfer of the drive loop: a driver call per end and step, the received
// files followed, the progress shown, and the caller's round answer heard.
class ZmodemLineTransfer : public LineTransfer {
  public:
    // sender / receiver: the port of each end that runs here, or -1.
    ZmodemLineTransfer(const ZmodemLineSettings& settings, int32_t sender, int32_t receiver,
                       ReceivedFiles* received)
        : settings_(settings),
          sender_(sender),
          receiver_(receiver),
          received_(received),
          progress_(settings.quiet),
          tx_(sender >= 0 ? 1 : 0),
          rx_(receiver >= 0 ? 1 : 0) {
        ports_.push_back(sender >= 0 ? sender : receiver);
        if (sender >= 0 && receiver >= 0 && receiver != sender) ports_.push_back(receiver);
        if (sender >= 0) progress_.addEnd(sender, "send");
        if (receiver >= 0) progress_.addEnd(receiver, "receive");
    }

    const std::vector<int32_t>& ports() const override { return ports_; }
    bool done() const override { return done_; }
    int64_t wakeAtMs() const override { return wakeAt_; }
    void interrupt(int signal) override {
        stopSignal_ = signal;
        cancel();
    }
    bool step(bool charactersCame) override;

    bool finishedEarly() const { return finishedEarly_; }
    int stopSignal() const { return stopSignal_; }
    ZmodemProgress& progress() { return progress_; }

  private:
    void cancel();

    ZmodemLineSettings settings_;
    int32_t sender_;
    int32_t receiver_;
    ReceivedFiles* received_;
    ZmodemProgress progress_;
    std::vector<int32_t> ports_;
    int32_t tx_;
    int32_t rx_;
    ZmodemProgressFigures before_[2];
    SentFiles sentFiles_;
    int64_t wakeAt_ = 0;
    int stopSignal_ = 0;
    bool done_ = false;
    bool finishedEarly_ = false;
};

}  // namespace cli
