#include "cli/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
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
constexpr double kServerLingerSeconds = 0.5;

}  // namespace

LineChoice readLineChoice(const ParsedArgs& args, bool loopbackAllowed) {
    LineChoice choice;
    choice.device = args.text("device");
    choice.loopback = loopbackAllowed && args.has("loopback");
    if (choice.loopback) {
        choice.baud = static_cast<int32_t>(args.integer("baud", 0, 100000000, 115200));
        if (!choice.device.empty())
            throw UsageError("give either --device or --loopback, not both");
    } else {
        choice.baud = static_cast<int32_t>(args.integer("baud", 1, 100000000, 115200));
        if (choice.device.empty()) {
            throw UsageError(loopbackAllowed
                                 ? "give --device PATH (a serial port or pty) or --loopback"
                                 : "give --device PATH (a serial port or pty)");
        }
    }
    return choice;
}

OpenLine::~OpenLine() {
    for (int32_t port : ports_) ClosePort(port);
    if (watchFd_ >= 0) close(watchFd_);
}

// A serial server's address (socket://HOST:PORT, rfc2217://HOST:PORT) goes to
// OpenPort as it is; PLK64 reads it and answers a clear code for a bad one.
bool isNetworkAddress(const std::string& device) {
    return device.find("://") != std::string::npos;
}

void OpenLine::openDevice(int32_t port, const std::string& device, int32_t baud) {
    if (isNetworkAddress(device)) {
        openPortOrThrow(port, device, baud);
        networkLine_ = true;
        return;
    }
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + std::strerror(errno));
    }
    if (!S_ISCHR(info.st_mode)) {
        throw CliError(kExitDevice, "cannot open " + device + ": not a terminal device");
    }
    openPortOrThrow(port, device, baud);
    // Without it the tool only sleeps between rounds, which is slower, not wrong.
    watchFd_ = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void OpenLine::openPortOrThrow(int32_t port, const std::string& device, int32_t baud) {
    int32_t rc = OpenPort(port, device.c_str(), baud);
    if (rc == PLK_BAUD_RATE) {
        throw CliError(kExitDevice, "cannot open " + device + ": baud rate " +
                                        std::to_string(baud) + " is not supported");
    }
    if (rc < 0) {
        throw CliError(kExitDevice, "cannot open " + device + ": " + describeResult(rc));
    }
    ports_.push_back(port);
    SetQueueSizes(port, kDeviceRxQueueSize, kDeviceTxQueueSize);
    rxQueueSize_ = kDeviceRxQueueSize;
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
        // A serial server writes to its device after it has taken the bytes,
        // and may drop what it has not written yet when the connection
        // closes (ser2net in front of a pty was seen to lose a last ACK so):
        // give it a moment.
        if (networkLine_) {
            double linger = std::min(kServerLingerSeconds, giveUpAt - monotonicSeconds());
            if (linger > 0) sleepMilliseconds(static_cast<int>(linger * 1000));
        }
        ClosePort(port);
    }
    ports_.clear();
    if (watchFd_ >= 0) close(watchFd_);
    watchFd_ = -1;
}

}  // namespace cli
