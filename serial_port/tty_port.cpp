// The tty backend. Reads are buffered so that a run of GetChar calls costs one
// read() for everything that was waiting; writes are held and leave together
// (DescriptorWriter), and what the kernel does not take at once waits until a
// later call passes it on, so no write blocks and no accepted character is
// lost.
#include "serial_port/tty_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "serial_port/descriptor_writer.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/shown_count.h"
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

int32_t toCount(std::size_t n) {
    return static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX));
}

// Raw 8N1 with the receiver on, modem lines ignored and no flow control of
// either kind; reads return at once with whatever is there.
bool configureRaw(int fd, speed_t speed) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

class TtyPort : public PortBackend {
  public:
    TtyPort(int fd, int32_t baud)
        : fd_(fd), baud_(baud), writer_(fd), receiveBuffer_(kDefaultRxQueueSize) {}
    ~TtyPort() override {
        // One last try to hand held characters to the device; the device
        // sends what it has accepted after the close.
        writer_.flush();
        close(fd_);
    }
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    int32_t getChar() override {
        writer_.flush();
        if (receiveHead_ == receiveTail_ && !fillReceiveBuffer()) {
            shown_.shown(0);
            return readFailed_ ? takeReadError() : PLK_NO_DATA;
        }
        shown_.taken(1);
        return receiveBuffer_[receiveHead_++];
    }

    int32_t putChar(uint8_t ch) override { return writer_.put(&ch, 1, ch); }

    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        writer_.flush();
        std::size_t wanted = static_cast<std::size_t>(count);
        std::size_t got = takeBuffered(buffer, wanted);
        while (got < wanted) {
            std::size_t rest = wanted - got;
            if (rest >= receiveCapacity_) {
                // A big request goes straight into the caller's buffer.
                ssize_t n = readDevice(buffer + got, rest);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            } else {
                if (!fillReceiveBuffer()) break;
                got += takeBuffered(buffer + got, rest);
            }
        }
        shown_.taken(got);
        if (got < wanted) shown_.shown(0);
        if (got == 0 && readFailed_) return takeReadError();
        return toCount(got);
    }

    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        return writer_.put(buffer, static_cast<std::size_t>(count), count);
    }

    int32_t rxQue() override {
        writer_.flush();
        std::size_t waiting = receiveTail_ - receiveHead_ + kernelInputQueue();
        shown_.shown(waiting);
        return toCount(waiting);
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
        if (ioctl(fd_, TIOCMGET, &lines) != 0) return 1;
        return (lines & TIOCM_CTS) != 0 ? 1 : 0;
    }

    int32_t rxFlush() override {
        receiveHead_ = receiveTail_ = 0;
        readFailed_ = false;
        shown_.shown(0);
        tcflush(fd_, TCIFLUSH);
        return 0;
    }

    int32_t txFlush() override {
        writer_.discard();
        tcflush(fd_, TCOFLUSH);
        return 0;
    }

    int32_t setRts(bool on) override {
        writer_.flush();
        int bits = TIOCM_RTS;
        // Fails on a pseudo-terminal, which has no RTS to drive.
        (void)ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
        return 0;
    }

    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override {
        writer_.flush();
        // Keep unread characters at the front, then size the buffer for the
        // next read.
        std::size_t unread = receiveTail_ - receiveHead_;
        std::copy(receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(receiveHead_),
                  receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(receiveTail_),
                  receiveBuffer_.begin());
        receiveHead_ = 0;
        receiveTail_ = unread;
        receiveCapacity_ = static_cast<std::size_t>(rxSize);
        receiveBuffer_.resize(std::max(receiveCapacity_, unread));
        receiveBuffer_.shrink_to_fit();
        writer_.setLimit(static_cast<std::size_t>(txSize));
        return 0;
    }

    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }

    // Characters the kernel holds are moved into the receive buffer first,
    // so that poll() wakes only for characters that arrive after this.
    bool prepareWait(int32_t events, WaitSet& set) override {
        writer_.flush();
        bool wantRead = (events & PLK_WAIT_RX) != 0;
        bool wantRoom = (events & PLK_WAIT_TX) != 0;
        if (wantRead) {
            topUpReceiveBuffer();
            std::size_t buffered = receiveTail_ - receiveHead_;
            if (readFailed_ || shown_.hasNew(buffered)) return true;
        }
        if (wantRoom && writer_.hasRoom()) return true;
        // A full receive buffer is not polled: the kernel keeps what comes.
        bool pollRead = wantRead && receiveTail_ < receiveCapacity_;
        bool pollWrite = writer_.held() > 0;
        if (pollRead || pollWrite) set.addDescriptor(fd_, pollRead, pollWrite);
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

    // Reads what the kernel holds into the free end of the receive buffer.
    void topUpReceiveBuffer() {
        if (readFailed_) return;
        if (receiveHead_ == receiveTail_) {
            receiveHead_ = receiveTail_ = 0;
        } else if (receiveHead_ > 0) {
            std::copy(receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(receiveHead_),
                      receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(receiveTail_),
                      receiveBuffer_.begin());
            receiveTail_ -= receiveHead_;
            receiveHead_ = 0;
        }
        if (receiveTail_ >= receiveCapacity_) return;
        ssize_t n =
            readDevice(receiveBuffer_.data() + receiveTail_, receiveCapacity_ - receiveTail_);
        if (n > 0) receiveTail_ += static_cast<std::size_t>(n);
    }

    // Characters read, 0 when none wait; -1 on an error, which is remembered
    // for the caller to report.
    ssize_t readDevice(uint8_t* out, std::size_t capacity) {
        for (;;) {
            ssize_t n = ::read(fd_, out, capacity);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            readFailed_ = true;
            return -1;
        }
    }

    // One read of everything waiting, up to the buffer size, into the empty
    // receive buffer; false when nothing came.
    bool fillReceiveBuffer() {
        receiveHead_ = receiveTail_ = 0;
        ssize_t n = readDevice(receiveBuffer_.data(), receiveCapacity_);
        if (n <= 0) return false;
        receiveTail_ = static_cast<std::size_t>(n);
        return true;
    }

    std::size_t takeBuffered(uint8_t* out, std::size_t count) {
        std::size_t n = std::min(count, receiveTail_ - receiveHead_);
        std::copy_n(receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(receiveHead_), n, out);
        receiveHead_ += n;
        return n;
    }

    int32_t takeReadError() {
        readFailed_ = false;
        return PLK_IO_ERROR;
    }

    int fd_;
    int32_t baud_;
    DescriptorWriter writer_;
    ShownCount shown_;
    std::vector<uint8_t> receiveBuffer_;
    std::size_t receiveCapacity_ = kDefaultRxQueueSize;
    std::size_t receiveHead_ = 0;
    std::size_t receiveTail_ = 0;
    bool readFailed_ = false;
};

}  // namespace

int32_t openTtyPort(int32_t port, const char* device, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (device == nullptr) return PLK_RANGE;
    speed_t speed = 0;
    if (!findBaudRate(baud, speed)) return PLK_BAUD_RATE;

    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PLK_IO_ERROR;
    if (!isatty(fd) || !configureRaw(fd, speed)) {
        close(fd);
        return PLK_IO_ERROR;
    }
    std::unique_ptr<TtyPort> backend;
    try {
        backend = std::make_unique<TtyPort>(fd, baud);
    } catch (...) {
        close(fd);
        throw;
    }
    return attachBackend(port, std::move(backend));
}

}  // namespace plk

extern "C" PLK64_API int32_t OpenPort(int32_t port, const char* device, int32_t baud) {
    try {
        return plk::openTtyPort(port, device, baud);
    } catch (...) {
        return PLK_MEMORY;
    }
}
