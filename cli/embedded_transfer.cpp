// SPDX-License-Identifier: MIT
#include "cli/embedded_transfer.h"

#include <functional>
#include <mutex>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/wall_clock.h"

namespace cli {
namespace {

// Collects what the commands report and passes progress on.
class Collector : public TransferWatcher {
  public:
    Collector(TransferObserver* observer, EmbeddedResult& result)
        : observer_(observer), result_(result) {}

    // The name is noted before the early return, so files are timed even without an observer. An
    // empty name leaves the last one in place for fileDone() to match. Once the observer has asked
    // to stop, it is not called again and the answer is false, so watchProgress() raises the
    // interrupt just once.
    bool progress(const LaneStatus& status) override {
        if (!status.fileName.empty() && status.fileName != fileName_) {
            fileName_ = status.fileName;
            fileSeenAt_ = monotonicSeconds();
        }
        if (observer_ == nullptr || stopAsked_) return false;
        stopAsked_ = observer_->progress(status.fileName, status.done, status.total);
        return stopAsked_;
    }
    void fileDone(const FileDone& file) override {
        // A name first seen at 100.0 s and done at 112.5 s gives 12.5; a file whose name is not
        // the last one seen gets 0, not -1.
        FileDone done = file;
        // A command that does not time its files: since its name first showed.
        if (done.seconds < 0)
            done.seconds = file.name == fileName_ ? monotonicSeconds() - fileSeenAt_ : 0;
        result_.files.push_back(done);
    }
    void partialKept(const std::string& path) override { result_.partialPath = path; }
    void problem(const std::string& text) override { problems_.push_back(text); }
    // Dropped on purpose: watchNote() still returns true, which tells the command not to print the
    // note itself.
    void note(const std::string& /*text*/) override {}
    void answer(const std::string& text) override { result_.answer = text; }

    bool stopAsked() const { return stopAsked_; }
    std::string problems() const {
        std::string text;
        for (const std::string& problem : problems_) text += (text.empty() ? "" : "; ") + problem;
        return text;
    }

  private:
    TransferObserver* observer_;
    // Refers to a local of runWithHooks(), which has to be declared before the collector so that
    // it outlives it.
    EmbeddedResult& result_;
    std::vector<std::string> problems_;
    std::string fileName_;
    double fileSeenAt_ = 0;
    bool stopAsked_ = false;
};

Args wordsFor(const EmbeddedRequest& request, const std::string& device) {
    Args words = {"--device", device, "--protocol", request.protocol, "--quiet"};
    // Without the word, baudGiven stays false in the line choice: a descriptor keeps its own rate
    // and a device gets 115200.
    if (request.baud > 0) words.insert(words.end(), {"--baud", std::to_string(request.baud)});
    if (request.receiving) words.insert(words.end(), {"--dir", request.directory});
    if (request.overwrite) words.push_back("--overwrite");
    for (const auto& option : request.options) {
        words.push_back("--" + option.first);
        // An empty value adds no word, so an option cannot be given an empty string this way.
        if (!option.second.empty()) words.push_back(option.second);
    }
    // Ends the options, so that a file name starting with a dash is taken as a file.
    words.push_back("--");
    words.insert(words.end(), request.files.begin(), request.files.end());
    return words;
}

// Sets the hooks for one run and takes them away again, however it ends.
class EmbeddedScope {
  public:
    // The watcher has to be set before the command runs, since installInterruptHandlers() leaves
    // the application's handlers alone only then. A handle wins over the device: 7 becomes
    // "descriptor 7", which OpenLine::open() looks up again.
    EmbeddedScope(TransferWatcher* watcher, const std::string& device, intptr_t handle) {
        setTransferWatcher(watcher);
        device_ = handle >= 0 ? registerEmbeddedDescriptor(handle) : device;
    }
    ~EmbeddedScope() {
        forgetEmbeddedDescriptor();
        setTransferWatcher(nullptr);
        // A stop is raised as signal 2 and stays set; left there, it would end the next run in its
        // first round.
        forgetInterrupt();
    }
    EmbeddedScope(const EmbeddedScope&) = delete;
    EmbeddedScope& operator=(const EmbeddedScope&) = delete;
    const std::string& device() const { return device_; }

  private:
    std::string device_;
};

// Guards the watcher, descriptor and signal flag, which are plain globals. It is not recursive, so
// an observer must not start another run from progress().
std::mutex gOneAtATime;

// Runs command with the hooks set, its exceptions turned into the result.
EmbeddedResult runWithHooks(const std::string& device, intptr_t handle, TransferObserver* observer,
                            const std::function<int(const std::string& device)>& command) {
    std::lock_guard<std::mutex> lock(gOneAtATime);
    EmbeddedResult result;
    Collector collector(observer, result);
    // Declared last, so destroyed first: the hooks are gone before the collector they point to,
    // and the lock is released after both.
    EmbeddedScope scope(&collector, device, handle);
    try {
        result.status = command(scope.device());
    } catch (const UsageError& error) {
        result.status = kExitUsage;
        result.badRequest = true;
        result.message = error.what();
    } catch (const CliError& error) {
        result.status = error.status();
        result.message = error.what();
    } catch (const std::exception& error) {
        result.status = kExitTransferFailed;
        result.message = error.what();
    }
    result.stopped = collector.stopAsked();
    // An exception's text takes precedence; reported problems fill in only for a failing status
    // that came without one.
    if (result.status != kExitSuccess && result.message.empty()) {
        result.message = collector.problems();
        if (result.message.empty()) result.message = "the transfer failed";
    }
    return result;
}

}  // namespace

EmbeddedResult runEmbeddedTransfer(const EmbeddedRequest& request, TransferObserver* observer) {
    EmbeddedResult result =
        runWithHooks(request.device, request.handle, observer, [&](const std::string& device) {
            Args words = wordsFor(request, device);
            return request.receiving ? runReceive(words) : runSend(words);
        });
    // The sender's files are named by what the caller gave.
    if (!request.receiving) {
        // Pairs by position, so it relies on files being confirmed in the order requested. If two
        // of three were confirmed, only the first two paths are used.
        for (size_t i = 0; i < result.files.size() && i < request.files.size(); ++i)
            result.files[i].path = request.files[i];
    }
    return result;
}

EmbeddedResult runEmbeddedCommand(const std::string& command, const std::string& device,
                                  intptr_t handle, const std::vector<std::string>& words,
                                  TransferObserver* observer) {
    int (*run)(const Args&) = command == "text-send"      ? runTextSend
                              : command == "text-capture" ? runTextCapture
                              : command == "dial"         ? runDial
                                                          : nullptr;
    // Refused before the lock is taken, so an unknown name returns at once even while another run
    // is going.
    if (run == nullptr) {
        EmbeddedResult refused;
        refused.status = kExitUsage;
        refused.badRequest = true;
        refused.message = "unknown command '" + command + "'";
        return refused;
    }
    return runWithHooks(device, handle, observer, [&](const std::string& line) {
        Args all = {"--device", line, "--quiet"};
        // No "--" is put in between, so the caller's words may hold options as well as operands.
        all.insert(all.end(), words.begin(), words.end());
        return run(all);
    });
}

}  // namespace cli
