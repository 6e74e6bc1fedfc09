// SPDX-License-Identifier: MIT
#include "cli/embedding_hooks.h"

#include "cli/interrupt.h"

namespace cli {
namespace {

TransferWatcher* gWatcher = nullptr;
intptr_t gDescriptor = -1;
// What a stop asked by the watcher looks like to the drive loops: Ctrl-C,
// so that the peer is told and the partial file kept exactly as then.
constexpr int kStopAsInterrupt = 2;

}  // namespace

void setTransferWatcher(TransferWatcher* watcher) {
    gWatcher = watcher;
}

TransferWatcher* transferWatcher() {
    return gWatcher;
}

void watchProgress(const LaneStatus& status) {
    if (gWatcher != nullptr && gWatcher->progress(status)) raiseInterrupt(kStopAsInterrupt);
}

void watchFileDone(const FileDone& file) {
    if (gWatcher != nullptr) gWatcher->fileDone(file);
}

void watchPartialKept(const std::string& path) {
    if (gWatcher != nullptr && !path.empty()) gWatcher->partialKept(path);
}

bool watchProblem(const std::string& text) {
    if (gWatcher == nullptr) return false;
    gWatcher->problem(text);
    return true;
}

bool watchNote(const std::string& text) {
    if (gWatcher == nullptr) return false;
    gWatcher->note(text);
    return true;
}

bool watchAnswer(const std::string& text) {
    if (gWatcher == nullptr) return false;
    gWatcher->answer(text);
    return true;
}

std::string registerEmbeddedDescriptor(intptr_t handle) {
    gDescriptor = handle;
    return "descriptor " + std::to_string(handle);
}

void forgetEmbeddedDescriptor() {
    gDescriptor = -1;
}

intptr_t embeddedDescriptorFor(const std::string& device) {
    if (gDescriptor < 0 || device != "descriptor " + std::to_string(gDescriptor)) return -1;
    return gDescriptor;
}

}  // namespace cli
