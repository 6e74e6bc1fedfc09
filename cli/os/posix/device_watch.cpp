// SPDX-License-Identifier: MIT
#include "cli/os/device_watch.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace cli {
namespace os {

int openDeviceWatch(const std::string& device) {
    return open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void closeDeviceWatch(int watch) {
    if (watch >= 0) close(watch);
}

bool waitOnDeviceWatch(int watch, int micros) {
    int unread = 0;
    if (watch < 0 || ioctl(watch, FIONREAD, &unread) != 0 || unread > 0) return false;
    pollfd ready{watch, POLLIN, 0};
    timespec limit{micros / 1000000, static_cast<long>(micros % 1000000) * 1000L};
    // A line that has hung up is always "ready": then sleep instead of spinning.
    return !(ppoll(&ready, 1, &limit, nullptr) > 0 &&
             (ready.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

bool setHangupOnClose(int watch, bool hangup) {
    termios settings{};
    if (watch < 0 || tcgetattr(watch, &settings) != 0) return false;
    if (hangup) {
        settings.c_cflag |= HUPCL;
    } else {
        settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    }
    return tcsetattr(watch, TCSANOW, &settings) == 0;
}

bool deviceWatchHungUp(int watch) {
    if (watch < 0) return false;
    pollfd state{watch, POLLIN, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string serialDeviceProblem(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISCHR(info.st_mode)) return "not a terminal device";
    // /dev/null, say, is a character device but no terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::string cause = std::strerror(errno);
        if (errno != EACCES) return cause;
        // Serial ports usually belong to a group (dialout) whose members may use them.
        const group* owner = getgrgid(info.st_gid);
        return owner == nullptr ? cause
                                : cause + " (the device is for the group '" +
                                      std::string(owner->gr_name) + "'; is this user in it?)";
    }
    bool terminal = isatty(fd) != 0;
    close(fd);
    if (!terminal) return "not a terminal device";
    return "";
}

namespace {
// Whether fd can carry the line: a terminal, a pipe or a socket.
bool usableStream(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return isatty(fd) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}
}  // namespace

bool standardStreamsCanCarryLine() {
    return usableStream(STDIN_FILENO) && usableStream(STDOUT_FILENO);
}

intptr_t standardInputHandle() {
    return STDIN_FILENO;
}

intptr_t standardOutputHandle() {
    return STDOUT_FILENO;
}

int openStandardInputWatch() {
    return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

}  // namespace os
}  // namespace cli
