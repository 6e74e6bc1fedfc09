// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace fuzzsupport {
namespace {

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) fail("cannot list directory", dir);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

void removeTree(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : entriesOf(path)) removeTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

std::string sandboxRoot;
void removeSandbox() {
    if (!sandboxRoot.empty()) removeTree(sandboxRoot);
}

}  // namespace

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** reliability check failed: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

Sandbox& Sandbox::instance() {
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox() {
    // FUZZ_SANDBOX_BASE lets a script collect what a crashed run leaves
    // behind; otherwise memory-backed when there is a /dev/shm, as files come
    // and go at every input.
    const char* base = std::getenv("FUZZ_SANDBOX_BASE");
    if (base == nullptr || base[0] == '\0')
        base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/serialxfer-fuzz-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) fail("mkdtemp", templ);
    root_ = buffer.data();
    box_ = root_ + "/box";
    inbox_ = box_ + "/in/";
    sources_ = root_ + "/src/";
    if (mkdir(box_.c_str(), 0700) != 0 || mkdir(inbox_.c_str(), 0700) != 0 ||
        mkdir(sources_.c_str(), 0700) != 0) {
        fail("mkdir", root_);
    }
    sandboxRoot = root_;
    struct statfs fs {};
    sizesTellEntries_ = statfs(root_.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
    std::atexit(removeSandbox);
}

void Sandbox::provideSource(const std::string& name, const std::string& content) {
    std::string path = sources_ + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write source", path);
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

namespace {

// On tmpfs a directory's size grows and shrinks with its entries, so an
// unchanged size means an unchanged set of names (elsewhere the size says
// nothing, and every look lists the directory).
off_t sizeOf(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) fail("stat", dir);
    return st.st_size;
}

}  // namespace

std::vector<std::string> Sandbox::checkAndEmpty() {
    if (sizesTellEntries_ && sizeOf(root_) == rootSize_ && sizeOf(box_) == boxSize_ &&
        sizeOf(inbox_) == inboxSize_) {
        return {};
    }
    for (const std::string& name : entriesOf(root_)) {
        FUZZ_CHECK(name == "box" || name == "src" || name == "diag.log",
                   "stray entry in root: " + name);
    }
    for (const std::string& name : entriesOf(box_)) {
        FUZZ_CHECK(name == "in", "file created beside the receive directory: " + name);
    }
    std::vector<std::string> names = entriesOf(inbox_);
    for (const std::string& name : names) {
        std::string path = inbox_ + name;
        struct stat st {};
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode),
                   "not a plain file: " + name);
        // Only '/' separates here: ZMODEM keeps ':' and '\\' as letters.
        FUZZ_CHECK(name.find('/') == std::string::npos, "unreduced name: " + name);
        unlink(path.c_str());
    }
    unlink(logPath().c_str());
    rootSize_ = sizeOf(root_);
    boxSize_ = sizeOf(box_);
    inboxSize_ = sizeOf(inbox_);
    return names;
}

void Sandbox::checkNoFileOpen() {
    // One poll() tells which of the low descriptors are open (descriptors are
    // handed out lowest first, so a leak shows up low). Only descriptors that
    // were not open after the previous input are looked at more closely.
    constexpr int kProbed = 64;
    pollfd probes[kProbed];
    for (int fd = 0; fd < kProbed; ++fd) probes[fd] = pollfd{fd, 0, 0};
    poll(probes, kProbed, 0);
    std::vector<bool> open(kProbed);
    for (int fd = 0; fd < kProbed; ++fd) open[fd] = (probes[fd].revents & POLLNVAL) == 0;
    if (open == knownOpen_) return;
    for (int fd = 0; fd < kProbed; ++fd) {
        if (!open[fd] || (fd < static_cast<int>(knownOpen_.size()) && knownOpen_[fd])) continue;
        char target[4096] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        FUZZ_CHECK(std::string(target, static_cast<std::size_t>(n)).rfind(root_, 0) != 0,
                   "descriptor " + std::to_string(fd) + " left open on " + target);
    }
    knownOpen_ = open;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

bool verbose() {
    static const bool on = std::getenv("FUZZ_VERBOSE") != nullptr;
    return on;
}

}  // namespace fuzzsupport
