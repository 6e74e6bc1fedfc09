#include "cli/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "cli/result_text.h"
#include "cli/wall_clock.h"
#include "serial_port/plk64.h"

namespace cli {
namespace {

// The virtual cable loses characters that reach a full receive queue, as a
// UART would; the tool's own ends get generous queues.
constexpr int32_t kLoopbackQueueSize = 1 << 16;
constexpr int32_t kDeviceRxQueueSize = 4096;
constexpr int32_t kDeviceTxQueueSize = 16384;
// The highest rate offered; the device decides which rates below it it takes.
constexpr int64_t kMaxBaud = 100000000;

std::string describeStreams() {
    return "standard input and output";
}

// Whether fd can carry the line: a terminal, a pipe or a socket.
bool usableStream(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return isatty(fd) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed) {
    LineChoice choice;
    choice.device = args.text("device");
    choice.loopback = loopbackAllowed && args.has("loopback");
    choice.baudGiven = args.has("baud");
    choice.format = readLineFormat(args);
    if (choice.loopback) {
        choice.baud = static_cast<int32_t>(args.integer("baud", 0, kMaxBaud, 115200));
        if (!choice.device.empty())
            throw UsageError("give either --device or --loopback, not both");
    } else {
        choice.baud = static_cast<int32_t>(args.integer("baud", 1, kMaxBaud, 115200));
        if (choice.device.empty()) {
            throw UsageError(loopbackAllowed
                                 ? "give --device PATH (a serial port or pty) or --loopback"
                                 : "give --device PATH (a serial port or pty)");
        }
    }
    return choice;
}

std::FILE* resultStream(const LineChoice& line) {
    return line.onStandardStreams() ? stderr : stdout;
}

OpenLine::~OpenLine() {
    for (int32_t port : ports_) ClosePort(port);
    forgetTerminalSettingsForExit();
    if (watchFd_ >= 0) close(watchFd_);
}

void OpenLine::openDevice(int32_t port, const std::string& device, int32_t baud) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + std::strerror(errno));
    }
    if (!S_ISCHR(info.st_mode)) {
        throw CliError(kExitDevice, "cannot open " + device + ": not a terminal device");
    }
    // Opened first to tell "no terminal" (/dev/null, say) from a device that
    // fails; without it the tool only sleeps between rounds, which is slower,
    // not wrong.
    watchFd_ = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (watchFd_ >= 0 && !isatty(watchFd_)) {
        close(watchFd_);
        watchFd_ = -1;
        throw CliError(kExitDevice, "cannot open " + device + ": not a terminal device");
    }
    keepTerminalSettingsForExit(watchFd_);
    int32_t rc = OpenPort(port, device.c_str(), baud);
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot open " + device + ": the device does not take " +
                                        std::to_string(baud) + " baud");
    }
    if (rc < 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + describeResult(rc));
    }
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceRxQueueSize, kDeviceTxQueueSize);
    rxQueueSize_ = kDeviceRxQueueSize;
}

void OpenLine::openStandardStreams(int32_t port, int32_t baud) {
    if (!usableStream(STDIN_FILENO) || !usableStream(STDOUT_FILENO)) {
        throw CliError(kExitDevice, "cannot use " + describeStreams() +
                                        " as the line: not a terminal device, pipe or socket");
    }
    keepTerminalSettingsForExit(STDIN_FILENO);
    int32_t rc = OpenPortOnHandles(port, STDIN_FILENO, STDOUT_FILENO, baud);
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot use " + describeStreams() +
                                        ": the terminal does not take " + std::to_string(baud) +
                                        " baud");
    }
    if (rc < 0) {
        throw CliError(kExitDevice,
                       "cannot use " + describeStreams() + " as the line: " + describeResult(rc));
    }
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceRxQueueSize, kDeviceTxQueueSize);
    rxQueueSize_ = kDeviceRxQueueSize;
    watchFd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

void OpenLine::open(int32_t port, const LineChoice& choice) {
    if (choice.onStandardStreams()) {
        // A terminal program's line keeps its rate unless one is asked for.
        openStandardStreams(port, choice.baudGiven ? choice.baud : 0);
    } else {
        openDevice(port, choice.device, choice.baud);
    }
    applyFormat(port, choice);
}

void OpenLine::applyFormat(int32_t port, const LineChoice& choice) {
    const LineFormat& f = choice.format;
    if (!f.given) return;
    int32_t rc = SetLineFormat(port, f.dataBits, f.parity, f.stopBits,
                               f.rtsCts ? PLK_FLOW_RTS_CTS : PLK_FLOW_NONE);
    if (rc == 0) return;
    const char* parity = f.parity == PLK_PARITY_NONE   ? "N"
                         : f.parity == PLK_PARITY_EVEN ? "E"
                                                       : "O";
    std::string what = std::to_string(f.dataBits) + parity + std::to_string(f.stopBits) +
                       (f.rtsCts ? " with RTS/CTS" : "");
    std::string name = choice.onStandardStreams() ? describeStreams() : choice.device;
    throw CliError(kExitDevice, "cannot set " + what + " on " + name + ": " +
                                    (rc == PLK_RANGE ? std::string("the line has no framing to set")
                                                     : "the device does not take it"));
}

void OpenLine::waitForInput(int micros) {
    int unread = 0;
    if (watchFd_ < 0 || ioctl(watchFd_, FIONREAD, &unread) != 0 || unread > 0) {
        sleepMicroseconds(micros);
        return;
    }
    pollfd watch{watchFd_, POLLIN, 0};
    timespec limit{micros / 1000000, static_cast<long>(micros % 1000000) * 1000L};
    // A line that has hung up is always "ready": then sleep instead of spinning.
    if (ppoll(&watch, 1, &limit, nullptr) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)))
        sleepMicroseconds(micros);
}

void OpenLine::openLoopback(int32_t portA, int32_t portB, int32_t baud) {
    int32_t charsPerSecond = baud <= 0 ? 0 : (baud < 10 ? 1 : baud / 10);
    int32_t rc = ConnectPorts(portA, portB, charsPerSecond);
    if (rc < 0) {
        throw CliError(kExitDevice,
                       "cannot connect the virtual null-modem cable: " + describeResult(rc));
    }
    ports_.push_back(portA);
    ports_.push_back(portB);
    SetQueueSizes(portA, kLoopbackQueueSize, kLoopbackQueueSize);
    SetQueueSizes(portB, kLoopbackQueueSize, kLoopbackQueueSize);
    rxQueueSize_ = kLoopbackQueueSize;
}

void OpenLine::drainAndClose(double maxSeconds) {
    double giveUpAt = monotonicSeconds() + maxSeconds;
    for (int32_t port : ports_) {
        while (TxQue(port) > 0 && monotonicSeconds() < giveUpAt) sleepMilliseconds(2);
        ClosePort(port);
    }
    forgetTerminalSettingsForExit();
    ports_.clear();
    if (watchFd_ >= 0) close(watchFd_);
    watchFd_ = -1;
}

}  // namespace cli
