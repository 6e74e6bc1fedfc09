// The tty backend. Reads are buffered so that a run of GetChar calls costs one
// read() for everything that was waiting; writes never block: what the kernel
// does not take at once waits in a pending queue that every later call on the
// port tries to pass on, so no accepted character is lost.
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

#include "serial_port/byte_queue.h"
#include "serial_port/device_url.h"
#include "serial_port/net_port.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"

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
    explicit TtyPort(int fd) : fd_(fd), receiveBuffer_(kDefaultRxQueueSize) {}
    ~TtyPort() override {
        // One last try to hand pending characters to the device; the device
        // sends what it has accepted after the close.
        drainPending();
        close(fd_);
    }
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    int32_t getChar() override {
        drainPending();
        if (receiveHead_ == receiveTail_ && !fillReceiveBuffer()) {
            return readFailed_ ? takeReadError() : PLK_NO_DATA;
        }
        return receiveBuffer_[receiveHead_++];
    }

    int32_t putChar(uint8_t ch) override { return write(&ch, 1, ch); }

    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        drainPending();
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
        if (got == 0 && readFailed_) return takeReadError();
        return toCount(got);
    }

    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        return write(buffer, static_cast<std::size_t>(count), count);
    }

    int32_t rxQue() override {
        drainPending();
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
        return toCount(receiveTail_ - receiveHead_ + static_cast<std::size_t>(waiting));
    }

    int32_t txQue() override {
        drainPending();
        return toCount(pending_.size() + deviceOutputQueue());
    }

    int32_t cts() override {
        drainPending();
        int lines = 0;
        // A pseudo-terminal has no modem lines; treat its CTS as always on.
        if (ioctl(fd_, TIOCMGET, &lines) != 0) return 1;
        return (lines & TIOCM_CTS) != 0 ? 1 : 0;
    }

    int32_t rxFlush() override {
        drainPending();
        receiveHead_ = receiveTail_ = 0;
        readFailed_ = false;
        tcflush(fd_, TCIFLUSH);
        return 0;
    }

    int32_t txFlush() override {
        pending_.clear();
        tcflush(fd_, TCOFLUSH);
        return 0;
    }

    int32_t setRts(bool on) override {
        drainPending();
        int bits = TIOCM_RTS;
        // Fails on a pseudo-terminal, which has no RTS to drive.
        (void)ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
        return 0;
    }

    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override {
        drainPending();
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
        txLimit_ = static_cast<std::size_t>(txSize);
        return 0;
    }

    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }

  private:
    // Shared by PutChar and PutBlock: refuses only when the transmit queue
    // already holds the limit, otherwise takes everything, passing to the
    // device what it accepts now and keeping the rest pending.
    int32_t write(const uint8_t* bytes, std::size_t count, int32_t result) {
        if (!drainPending()) return PLK_IO_ERROR;
        if (pending_.size() >= txLimit_ || (pending_.size() + deviceQueueBound_ >= txLimit_ &&
                                            pending_.size() + deviceOutputQueue() >= txLimit_)) {
            return PLK_BUFFERS;
        }
        std::size_t written = 0;
        if (pending_.empty()) {
            ssize_t n = writeDevice(bytes, count);
            if (n < 0) return PLK_IO_ERROR;
            written = static_cast<std::size_t>(n);
        }
        pending_.append(bytes + written, count - written);
        return result;
    }

    // Passes pending characters to the device as far as it takes them; false
    // only on a device error (not on a full device queue).
    bool drainPending() {
        while (!pending_.empty()) {
            ssize_t n = writeDevice(pending_.front(), pending_.size());
            if (n < 0) return false;
            if (n == 0) break;
            pending_.discard(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Characters written, 0 when the device takes none now, -1 on an error.
    ssize_t writeDevice(const uint8_t* bytes, std::size_t count) {
        for (;;) {
            ssize_t n = ::write(fd_, bytes, count);
            if (n >= 0) {
                deviceQueueBound_ += static_cast<std::size_t>(n);
                return n;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;
        }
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

    std::size_t deviceOutputQueue() {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
        deviceQueueBound_ = static_cast<std::size_t>(queued);
        return deviceQueueBound_;
    }

    int fd_;
    std::vector<uint8_t> receiveBuffer_;
    std::size_t receiveCapacity_ = kDefaultRxQueueSize;
    std::size_t receiveHead_ = 0;
    std::size_t receiveTail_ = 0;
    bool readFailed_ = false;
    ByteQueue pending_;
    std::size_t txLimit_ = kDefaultTxQueueSize;
    // At least what the device's output queue holds: its last measure plus
    // what was written since (the queue only shrinks on its own). While it is
    // below the limit a write needs no measuring, which saves a system call
    // for every character and block written.
    std::size_t deviceQueueBound_ = 0;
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
        backend = std::make_unique<TtyPort>(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    return attachBackend(port, std::move(backend));
}

}  // namespace plk

extern "C" PLK64_API int32_t OpenPort(int32_t port, const char* device, int32_t baud) {
    try {
        if (plk::isNetworkDevice(device)) return plk::openNetPort(port, device, baud);
        return plk::openTtyPort(port, device, baud);
    } catch (...) {
        return PLK_MEMORY;
    }
}
