// SPDX-License-Identifier: MIT
// The tty backend. Reads are buffered so that a run of GetChar calls costs one
// read() for everything that was waiting; writes go to the descriptor at once
// (or, while gathering, are held and leave together: DescriptorWriter), and
// what the kernel does not take at once waits until a later call passes it
// on, so no write blocks and no accepted character is lost.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "platform/platform.h"
#include "serial_port/count_answer.h"
#include "serial_port/device_port.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/receive_buffer.h"
#include "serial_port/tty/descriptor_state.h"
#include "serial_port/tty/descriptor_writer.h"
#include "serial_port/tty/tty_rate.h"
#include "serial_port/wait_set.h"

namespace plk {
namespace {

struct BaudRate {
    int32_t baud;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
};

bool findBaudRate(int32_t baud, speed_t& code) {
    for (const BaudRate& rate : kBaudRates) {
        if (rate.baud == baud) {
            code = rate.code;
            return true;
        }
    }
    return false;
}

// Raw with the receiver on, modem lines ignored and no software flow
// control; reads return at once with whatever is there. At a baud rate the
// line becomes 8N1 without flow control; baud 0 keeps the rate, the framing
// and the hardware flow control the terminal had (a terminal program's line
// handed to the application). Returns 0, PLK_BAUD_RATE or PLK_IO_ERROR.
int32_t configureRaw(int fd, int32_t baud) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return PLK_IO_ERROR;
    const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    const tcflag_t kept = settings.c_cflag & framing;
    const speed_t inSpeed = cfgetispeed(&settings);
    const speed_t outSpeed = cfgetospeed(&settings);
    cfmakeraw(&settings);
    settings.c_cflag &= ~framing;
    settings.c_cflag |= CLOCAL | CREAD | (baud == 0 ? kept : static_cast<tcflag_t>(CS8));
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t code = B38400;  // a placeholder when the rate is set by number below
    bool listed = baud == 0 || findBaudRate(baud, code);
    if (baud == 0) {
        if (cfsetispeed(&settings, inSpeed) != 0 || cfsetospeed(&settings, outSpeed) != 0)
            return PLK_IO_ERROR;
    } else if (cfsetispeed(&settings, code) != 0 || cfsetospeed(&settings, code) != 0) {
        return PLK_IO_ERROR;
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return PLK_IO_ERROR;
    if (!listed && !setAnyTtyRate(fd, baud)) return PLK_BAUD_RATE;
    return 0;
}

// What a descriptor handed to OpenPortOnHandles may be.
enum class HandleKind { Terminal, Stream, Unusable };

HandleKind kindOf(int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return HandleKind::Unusable;
    if (isatty(fd)) return HandleKind::Terminal;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return HandleKind::Stream;
    return HandleKind::Unusable;
}

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A line whose rate was kept as found is timed as this fast: waits for
// transmit room then look again sooner rather than later.
constexpr int32_t kAssumedBaud = 115200;

class TtyPort : public PortBackend, private ByteSource {
  public:
    // Reads from fd and writes to outFd (the same for a device); owned
    // descriptors are closed with the port, the application's are left open.
    // Both get back the settings and flags saved in the states at the close.
    // baud is the line's rate as far as it is known (0: not known), for
    // timing waits for transmit room.
    TtyPort(int fd, int outFd, bool owned, const DescriptorState& inState,
            const DescriptorState& outState, int32_t baud)
        : fd_(fd),
          outFd_(outFd),
          owned_(owned),
          inState_(inState),
          outState_(outState),
          baud_(baud > 0 ? baud : kAssumedBaud),
          writer_(outFd),
          receive_(*this, kDefaultRxQueueSize) {}
    ~TtyPort() override {
        // One last try to hand held characters to the device; the device
        // sends what it has accepted after the close.
        writer_.flush();
        outState_.restore();
        inState_.restore();
        if (owned_) close(fd_);
    }
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    int32_t getChar() override {
        writer_.flush();
        if (writer_.takeLoss()) return PLK_IO_ERROR;
        return receive_.getChar();
    }

    int32_t putChar(uint8_t ch) override { return writer_.put(&ch, 1, ch); }

    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        writer_.flush();
        if (writer_.takeLoss()) return PLK_IO_ERROR;
        return receive_.getBlock(buffer, static_cast<std::size_t>(count));
    }

    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        return writer_.put(buffer, static_cast<std::size_t>(count), count);
    }

    int32_t rxQue() override {
        writer_.flush();
        return receive_.answerWaiting(kernelInputQueue());
    }

    int32_t txQue() override {
        writer_.flush();
        return toCount(writer_.queued());
    }

    // Not a point at which held characters leave: a sender may look at CTS
    // between the parts of a packet.
    int32_t cts() override {
        int lines = 0;
        // A pseudo-terminal has no modem lines; treat its CTS as always on.
        // That does not change while the port is open, so it is asked once.
        if (noModemLines_) return 1;
        if (ioctl(fd_, TIOCMGET, &lines) != 0) {
            noModemLines_ = errno == ENOTTY || errno == EINVAL;
            return 1;
        }
        return (lines & TIOCM_CTS) != 0 ? 1 : 0;
    }

    int32_t rxFlush() override {
        receive_.clear();
        tcflush(fd_, TCIFLUSH);
        return 0;
    }

    int32_t txFlush() override {
        writer_.discard();
        tcflush(outFd_, TCOFLUSH);
        return 0;
    }

    int32_t setRts(bool on) override {
        writer_.flush();
        int bits = TIOCM_RTS;
        // Fails on a pseudo-terminal, which has no RTS to drive.
        (void)ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
        return 0;
    }

    int32_t setBreak(bool on) override {
        writer_.flush();
        // A descriptor that is no tty (a pipe, a socket) has no line to hold.
        if (ioctl(outFd_, on ? TIOCSBRK : TIOCCBRK) != 0) return PLK_NOT_SUPPORTED;
        return 0;
    }

    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override {
        writer_.flush();
        receive_.resize(static_cast<std::size_t>(rxSize));
        writer_.setLimit(static_cast<std::size_t>(txSize));
        return 0;
    }

    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }

    int32_t setWriteGathering(bool on) override {
        writer_.setGathering(on);
        return 0;
    }

    int32_t peekBlock(uint8_t* buffer, int32_t count) override {
        writer_.flush();
        return receive_.peek(buffer, static_cast<std::size_t>(count));
    }

    int32_t setLineFormat(int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow) override {
        writer_.flush();
        termios settings{};
        if (!isatty(fd_) || tcgetattr(fd_, &settings) != 0) return PLK_RANGE;
        const termios before = settings;
        constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        settings.c_cflag |= kSizes[dataBits - 5];
        if (parity != PLK_PARITY_NONE) settings.c_cflag |= PARENB;
        if (parity == PLK_PARITY_ODD) settings.c_cflag |= PARODD;
        if (stopBits == 2) settings.c_cflag |= CSTOPB;
        if (flow == PLK_FLOW_RTS_CTS) settings.c_cflag |= CRTSCTS;
        // tcsetattr succeeds when any part was taken: look at what the
        // device kept (a pseudo-terminal, for one, only does 8 bits, no parity).
        termios taken{};
        const tcflag_t asked = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
        if (tcsetattr(fd_, TCSANOW, &settings) != 0 || tcgetattr(fd_, &taken) != 0 ||
            (taken.c_cflag & asked) != (settings.c_cflag & asked)) {
            (void)tcsetattr(fd_, TCSANOW, &before);  // all or nothing
            return PLK_IO_ERROR;
        }
        return 0;
    }

    // Characters the kernel holds are moved into the receive buffer first,
    // so that poll() wakes only for characters that arrive after this.
    bool prepareWait(int32_t events, WaitSet& set) override {
        writer_.flush();
        bool wantRead = (events & PLK_WAIT_RX) != 0;
        bool wantRoom = (events & PLK_WAIT_TX) != 0;
        if (wantRead) {
            receive_.topUp();
            if (receive_.hasNews(0)) return true;
        }
        if (wantRoom && writer_.hasRoom()) return true;
        // A full receive buffer is not polled: the kernel keeps what comes.
        bool pollRead = wantRead && receive_.hasRoom();
        bool pollWrite = writer_.held() > 0;
        if (pollRead) {
            set.addDescriptor(fd_, true, false);
            receive_.beforeSleep();
        }
        if (pollWrite) set.addDescriptor(outFd_, false, true);
        // Room that only the device's own queue keeps from us comes back as
        // the line sends; poll() would say writable long before.
        if (wantRoom && writer_.held() == 0) set.lookAgainAt(platform::tickCount() + drainMs());
        return false;
    }

  private:
    // Milliseconds the line needs for a tenth of the transmit queue, at
    // least one.
    uint32_t drainMs() const {
        uint32_t charsPerSecond = static_cast<uint32_t>(baud_ / 10 > 0 ? baud_ / 10 : 1);
        uint32_t ms = static_cast<uint32_t>(kDefaultTxQueueSize / 10) * 1000u / charsPerSecond;
        return ms > 0 ? ms : 1;
    }

    std::size_t kernelInputQueue() {
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
        return static_cast<std::size_t>(waiting);
    }

    // One read() of what the kernel holds.
    long readSome(uint8_t* out, std::size_t capacity) override {
        for (;;) {
            ssize_t n = ::read(fd_, out, capacity);
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;
        }
    }

    int fd_;
    int outFd_;
    bool owned_;
    DescriptorState inState_;
    DescriptorState outState_;
    int32_t baud_;
    DescriptorWriter writer_;
    ReceiveBuffer receive_;
    bool noModemLines_ = false;
};

}  // namespace

int32_t openDevicePort(int32_t port, const char* device, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (device == nullptr) return PLK_RANGE;
    if (baud <= 0) return PLK_BAUD_RATE;

    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PLK_IO_ERROR;
    DescriptorState state;
    int32_t configured = isatty(fd) && state.save(fd) ? configureRaw(fd, baud) : PLK_IO_ERROR;
    if (configured != 0) {
        state.restore();
        close(fd);
        return configured;
    }
    std::unique_ptr<TtyPort> backend;
    try {
        backend = std::make_unique<TtyPort>(fd, fd, true, state, DescriptorState{}, baud);
    } catch (...) {
        state.restore();
        close(fd);
        throw;
    }
    return attachBackend(port, std::move(backend));
}

namespace {

int32_t openTtyHandles(int32_t port, int readFd, int writeFd, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (baud < 0) return PLK_BAUD_RATE;
    HandleKind readKind = kindOf(readFd);
    HandleKind writeKind = kindOf(writeFd);
    if (readKind == HandleKind::Unusable || writeKind == HandleKind::Unusable) return PLK_IO_ERROR;

    // One state per distinct descriptor: the same descriptor twice (a device
    // open for both) is saved and put back once.
    DescriptorState inState;
    DescriptorState outState;
    if (!inState.save(readFd) || (writeFd != readFd && !outState.save(writeFd)))
        return PLK_IO_ERROR;
    auto undo = [&]() {
        outState.restore();
        inState.restore();
    };
    int32_t configured = 0;
    if (readKind == HandleKind::Terminal) configured = configureRaw(readFd, baud);
    if (configured == 0 && writeKind == HandleKind::Terminal && writeFd != readFd)
        configured = configureRaw(writeFd, baud);
    if (configured == 0 && (!setNonBlocking(readFd) || !setNonBlocking(writeFd)))
        configured = PLK_IO_ERROR;
    if (configured != 0) {
        undo();
        return configured;
    }
    std::unique_ptr<TtyPort> backend;
    try {
        backend = std::make_unique<TtyPort>(readFd, writeFd, false, inState, outState, baud);
    } catch (...) {
        undo();
        throw;
    }
    return attachBackend(port, std::move(backend));
}

}  // namespace

int32_t openHandlesPort(int32_t port, intptr_t readHandle, intptr_t writeHandle, int32_t baud) {
    if (readHandle < 0 || readHandle > INT_MAX || writeHandle < 0 || writeHandle > INT_MAX)
        return PLK_RANGE;
    return openTtyHandles(port, static_cast<int>(readHandle), static_cast<int>(writeHandle), baud);
}

}  // namespace plk
