// SPDX-License-Identifier: MIT
// Windows: a port on handles the application already holds (its standard
// input and output, a pipe pair, a communications handle it opened itself).
// The handles are not opened for overlapped I/O, so nothing is read that has
// not arrived: a pipe is asked with PeekNamedPipe and a communications device
// with ClearCommError how much waits, and only that much is read. Writes go
// straight to the handle; on a pipe whose reader is slow a write can wait
// until the reader takes the characters. The handles stay the
// application's; a communications device gets its settings back at the close.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "serial_port/count_answer.h"
#include "serial_port/device_port.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/receive_buffer.h"
#include "serial_port/win32/win32_line_format.h"

namespace plk {
namespace {

bool isCommDevice(HANDLE handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetCommState(handle, &dcb);
}

bool isPipe(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_PIPE;
}

class Win32HandlePort : public PortBackend, private ByteSource {
  public:
    Win32HandlePort(HANDLE in, HANDLE out)
        : in_(in), out_(out), receive_(*this, kDefaultRxQueueSize) {
        comm_ = isCommDevice(in_);
    }
    ~Win32HandlePort() override {
        if (!comm_) return;
        if (haveSaved_) {
            (void)SetCommState(in_, &savedState_);
            (void)SetCommTimeouts(in_, &savedTimeouts_);
        }
    }
    Win32HandlePort(const Win32HandlePort&) = delete;
    Win32HandlePort& operator=(const Win32HandlePort&) = delete;

    // Raw at baud (0: the device's own rate and framing), reads that return
    // at once; the old settings are kept for the close.
    bool configure(int32_t baud) {
        if (!comm_) return true;
        savedState_.DCBlength = sizeof savedState_;
        if (!GetCommState(in_, &savedState_) || !GetCommTimeouts(in_, &savedTimeouts_))
            return false;
        haveSaved_ = true;
        DCB dcb = savedState_;
        dcb.fBinary = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (baud != 0) {
            dcb.BaudRate = static_cast<DWORD>(baud);
            dcb.ByteSize = 8;
            dcb.Parity = NOPARITY;
            dcb.StopBits = ONESTOPBIT;
            dcb.fParity = FALSE;
            dcb.fOutxCtsFlow = FALSE;
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
        }
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        return SetCommState(in_, &dcb) && SetCommTimeouts(in_, &timeouts);
    }

    int32_t getChar() override { return receive_.getChar(); }

    int32_t putChar(uint8_t ch) override { return write(&ch, 1, ch); }

    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        return receive_.getBlock(buffer, static_cast<std::size_t>(count));
    }

    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        return write(buffer, static_cast<std::size_t>(count), count);
    }

    int32_t rxQue() override { return receive_.answerWaiting(waiting()); }
    int32_t txQue() override {
        if (!comm_) return 0;
        DWORD errors = 0;
        COMSTAT status{};
        return ClearCommError(out_, &errors, &status) ? toCount(status.cbOutQue) : 0;
    }

    int32_t cts() override {
        DWORD lines = 0;
        if (!comm_ || !GetCommModemStatus(in_, &lines)) return 1;
        return (lines & MS_CTS_ON) != 0 ? 1 : 0;
    }

    int32_t rxFlush() override {
        receive_.clear();
        if (comm_) {
            (void)PurgeComm(in_, PURGE_RXCLEAR);
        } else {
            // Read away what waits in the pipe.
            std::vector<uint8_t> sink(kDefaultRxQueueSize);
            while (waiting() > 0 && readSome(sink.data(), sink.size()) > 0) {
            }
        }
        return 0;
    }

    int32_t txFlush() override {
        if (comm_) (void)PurgeComm(out_, PURGE_TXCLEAR);
        return 0;
    }

    int32_t setRts(bool on) override {
        if (comm_) (void)EscapeCommFunction(in_, on ? SETRTS : CLRRTS);
        return 0;
    }

    int32_t setBreak(bool on) override {
        if (!comm_) return PLK_NOT_SUPPORTED;
        if (!(on ? SetCommBreak(out_) : ClearCommBreak(out_))) return PLK_NOT_SUPPORTED;
        return 0;
    }

    int32_t setQueueSizes(int32_t rxSize, int32_t) override {
        receive_.resize(static_cast<std::size_t>(rxSize));
        return 0;
    }

    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }

    int32_t setLineFormat(int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow) override {
        if (!comm_) return PLK_RANGE;
        return setCommLineFormat(in_, dataBits, parity, stopBits, flow);
    }

  private:
    // Characters waiting in the handle, not yet read.
    std::size_t waiting() {
        if (comm_) {
            DWORD errors = 0;
            COMSTAT status{};
            return ClearCommError(in_, &errors, &status) ? status.cbInQue : 0;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr)) {
            // A pipe whose writer has gone: nothing more will come.
            return 0;
        }
        return available;
    }

    // One ReadFile of no more than waits, so that the read does not wait.
    long readSome(uint8_t* out, std::size_t capacity) override {
        std::size_t n = std::min(waiting(), capacity);
        if (n == 0) return 0;
        DWORD got = 0;
        if (!ReadFile(in_, out, static_cast<DWORD>(n), &got, nullptr)) return -1;
        return static_cast<long>(got);
    }

    int32_t write(const uint8_t* bytes, std::size_t count, int32_t result) {
        while (count > 0) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
            if (!WriteFile(out_, bytes, chunk, &written, nullptr)) return PLK_IO_ERROR;
            bytes += written;
            count -= written;
        }
        return result;
    }

    HANDLE in_;
    HANDLE out_;
    bool comm_ = false;
    bool haveSaved_ = false;
    DCB savedState_{};
    COMMTIMEOUTS savedTimeouts_{};
    ReceiveBuffer receive_;
};

int32_t openWin32Handles(int32_t port, HANDLE in, HANDLE out, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (baud < 0) return PLK_BAUD_RATE;
    bool inUsable = isPipe(in) || isCommDevice(in);
    bool outUsable = isPipe(out) || isCommDevice(out);
    if (!inUsable || !outUsable) return PLK_IO_ERROR;
    auto backend = std::make_unique<Win32HandlePort>(in, out);
    if (!backend->configure(baud)) return baud != 0 ? PLK_BAUD_RATE : PLK_IO_ERROR;
    return attachBackend(port, std::move(backend));
}

}  // namespace

int32_t openHandlesPort(int32_t port, intptr_t readHandle, intptr_t writeHandle, int32_t baud) {
    HANDLE in = reinterpret_cast<HANDLE>(readHandle);
    HANDLE out = reinterpret_cast<HANDLE>(writeHandle);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr ||
        out == INVALID_HANDLE_VALUE)
        return PLK_RANGE;
    return openWin32Handles(port, in, out, baud);
}

}  // namespace plk
