// SPDX-License-Identifier: MIT
#include "cli/os/device_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cli {
namespace os {
namespace {

constexpr const char* kLockDirectory = "/var/lock";
// The lock file held now, for a process that ends from a signal handler.
char gLockFileNow[512] = {0};

std::string programOf(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string describeHolder(long pid) {
    std::string name = programOf(pid);
    return (name.empty() ? "process" : name) + " (pid " + std::to_string(pid) + ")";
}

// The process holding a flock on the file that info describes, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:19:3 0 EOF"); 0 when
// not found.
long flockHolder(const struct stat& info) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string id, type, mode, access, where;
        long pid = 0;
        words >> id >> type;
        if (type == "->") words >> type;  // a waiter, not the holder
        words >> mode >> access >> pid >> where;
        if (type == "FLOCK" && where == wanted && pid > 0) return pid;
    }
    return 0;
}

// The pid a UUCP lock file holds: ten ASCII digits, or (old style) a binary int.
long pidInLockFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = {0};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary;
    }
    return n > 0 ? std::strtol(text, nullptr, 10) : -1;
}

bool processAlive(long pid) {
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Named after the device the path leads to, below /dev, with '/' as '_'
// (/dev/ttyUSB0: LCK..ttyUSB0, /dev/pts/3: LCK..pts_3), so that a link
// and the device it names share one lock file.
std::string lockFileFor(const std::string& device) {
    char* resolved = realpath(device.c_str(), nullptr);
    std::string name = resolved != nullptr ? resolved : device;
    std::free(resolved);
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    return std::string(kLockDirectory) + "/LCK.." + name;
}

}  // namespace

std::string DeviceLock::take(const std::string& device, int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return "";
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        long holder = flockHolder(info);
        return holder > 0 ? describeHolder(holder) : "another program";
    }
    // The lock file is a courtesy to programs that look only there; where
    // it cannot be written the flock stands alone.
    if (access(kLockDirectory, W_OK) != 0) return "";
    std::string path = lockFileFor(device);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int lock = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (lock >= 0) {
            char text[16];
            int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
            bool written = write(lock, text, static_cast<size_t>(length)) == length;
            close(lock);
            if (!written) {
                unlink(path.c_str());
                return "";
            }
            lockFile_ = path;
            if (path.size() < sizeof gLockFileNow)
                std::memcpy(gLockFileNow, path.c_str(), path.size() + 1);
            return "";
        }
        if (errno != EEXIST) return "";
        long pid = pidInLockFile(path);
        if (pid == getpid()) return "";
        if (processAlive(pid)) {
            flock(fd, LOCK_UN);
            return describeHolder(pid);
        }
        unlink(path.c_str());  // stale: its owner has ended
    }
    return "";
}

void DeviceLock::release() {
    if (lockFile_.empty()) return;
    if (pidInLockFile(lockFile_) == getpid()) unlink(lockFile_.c_str());
    if (lockFile_ == gLockFileNow) gLockFileNow[0] = '\0';
    lockFile_.clear();
}

void dropDeviceLockFileNow() {
    if (gLockFileNow[0] != '\0') unlink(gLockFileNow);
}

}  // namespace os
}  // namespace cli
