// SPDX-License-Identifier: MIT
// The Windows serial-port backend. The handle is opened for overlapped I/O:
// reads are set to return at once with what is waiting, and a run of GetChar
// calls costs one ReadFile for everything that was there; writes are queued
// and handed to the driver one overlapped WriteFile at a time, each call on
// the port passing on what the last write left, so none blocks and no
// accepted character is lost.
#include "serial_port/win32/win32_port.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "serial_port/byte_queue.h"
#include "serial_port/count_answer.h"
#include "serial_port/device_port.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/receive_buffer.h"
#include "serial_port/wait_set.h"
#include "serial_port/win32/win32_line_format.h"

namespace plk {
namespace {

// At close, the characters still queued get the time they need on the line,
// twice over plus this margin, but never more than the cap: the driver
// cancels unfinished writes when the handle closes.
constexpr DWORD kCloseMarginMs = 200;
constexpr DWORD kCloseCapMs = 2000;

// Raw 8N1 at baud with no flow control of either kind, DTR and RTS raised,
// and errors that do not stop the I/O. A device that cannot take the rate but
// takes 9600 gets PLK_BAUD_RATE; one that takes neither is no serial port.
int32_t configurePort(HANDLE handle, int32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return PLK_IO_ERROR;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(handle, &dcb)) {
        DCB probe = dcb;
        probe.BaudRate = CBR_9600;
        return SetCommState(handle, &probe) ? PLK_BAUD_RATE : PLK_IO_ERROR;
    }
    // A read returns at once with the characters already received, none
    // included; writes have no time limit (they are overlapped).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(handle, &timeouts)) return PLK_IO_ERROR;
    // Only a hint to the driver; some have fixed queues.
    (void)SetupComm(handle, kDefaultRxQueueSize, kDefaultTxQueueSize);
    DWORD errors = 0;
    (void)ClearCommError(handle, &errors, nullptr);
    return 0;
}

class Win32Port : public PortBackend, private ByteSource {
  public:
    Win32Port(HANDLE handle, HANDLE readEvent, HANDLE writeEvent, int32_t baud)
        : handle_(handle), baud_(baud), receive_(*this, kDefaultRxQueueSize) {
        readOverlapped_.hEvent = readEvent;
        writeOverlapped_.hEvent = writeEvent;
    }
    ~Win32Port() override {
        finishWritesBeforeClose();
        stopReceiveEvent();
        // The device's settings as they were before the open.
        if (haveSaved_) (void)SetCommState(handle_, &saved_);
        CloseHandle(handle_);
        CloseHandle(readOverlapped_.hEvent);
        CloseHandle(writeOverlapped_.hEvent);
    }
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    void keepSettingsForClose(const DCB& saved) {
        saved_ = saved;
        haveSaved_ = true;
    }

    int32_t setLineFormat(int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow) override {
        pumpWrites();
        return setCommLineFormat(handle_, dataBits, parity, stopBits, flow);
    }

    int32_t getChar() override {
        pumpWrites();
        return receive_.getChar();
    }

    int32_t putChar(uint8_t ch) override { return write(&ch, 1, ch); }

    int32_t getBlock(uint8_t* buffer, int32_t count) override {
        pumpWrites();
        return receive_.getBlock(buffer, static_cast<std::size_t>(count));
    }

    int32_t putBlock(const uint8_t* buffer, int32_t count) override {
        return write(buffer, static_cast<std::size_t>(count), count);
    }

    int32_t rxQue() override {
        pumpWrites();
        return receive_.answerWaiting(driverInputQueue());
    }

    // The driver counts the characters of a pending write that it has not
    // sent yet; a driver that does not (wine's, over a pseudo-terminal) still
    // shows the pending write as waiting.
    int32_t txQue() override {
        pumpWrites();
        COMSTAT status{};
        std::size_t device = readCommStatus(status) ? status.cbOutQue : 0;
        if (writePending_) device = std::max(device, inFlight_.size());
        return toCount(queued_.size() + device);
    }

    int32_t cts() override {
        pumpWrites();
        DWORD lines = 0;
        // A device without modem lines (a pseudo-terminal mapped by wine) has
        // its CTS always on.
        if (!GetCommModemStatus(handle_, &lines)) return 1;
        return (lines & MS_CTS_ON) != 0 ? 1 : 0;
    }

    int32_t rxFlush() override {
        pumpWrites();
        receive_.clear();
        (void)PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
        return 0;
    }

    int32_t txFlush() override {
        queued_.clear();
        (void)PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
        cancelPendingWrite();
        return 0;
    }

    int32_t setRts(bool on) override {
        pumpWrites();
        // Fails on a device without modem lines, which has no RTS to drive.
        (void)EscapeCommFunction(handle_, on ? SETRTS : CLRRTS);
        return 0;
    }

    int32_t setBreak(bool on) override {
        pumpWrites();
        if (!(on ? SetCommBreak(handle_) : ClearCommBreak(handle_))) return PLK_NOT_SUPPORTED;
        return 0;
    }

    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override {
        pumpWrites();
        receive_.resize(static_cast<std::size_t>(rxSize));
        txLimit_ = static_cast<std::size_t>(txSize);
        (void)SetupComm(handle_, static_cast<DWORD>(rxSize), static_cast<DWORD>(txSize));
        return 0;
    }

    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }

    // Each overrun the driver reports lost at least one character; the
    // driver does not say how many.
    int32_t overrunCount() override {
        COMSTAT status{};
        (void)readCommStatus(status);
        return toCount(overruns_);
    }

    // Sleeps on the driver's receive event (WaitCommEvent for EV_RXCHAR) and,
    // while a write runs, on its completion.
    bool prepareWait(int32_t events, WaitSet& set) override {
        pumpWrites();
        bool wantRead = (events & PLK_WAIT_RX) != 0;
        bool wantRoom = (events & PLK_WAIT_TX) != 0;
        if (wantRead && receive_.hasNews(driverInputQueue())) return true;
        if (wantRoom && queued_.size() + inFlightRemaining() < txLimit_) return true;
        if (writePending_) set.addHandle(writeOverlapped_.hEvent);
        if (wantRead) {
            if (armReceiveEvent()) {
                set.addHandle(commOverlapped_.hEvent);
            } else {
                // No event to wait on (or one that fired at once): look again soon.
                set.lookAgainAt(platform::tickCount() + 1);
            }
        }
        return false;
    }

  private:
    // Characters the driver holds, not yet read.
    std::size_t driverInputQueue() {
        COMSTAT status{};
        return readCommStatus(status) ? status.cbInQue : 0;
    }

    // Keeps a WaitCommEvent for received characters running; true while one
    // is pending, so that its event wakes a wait.
    bool armReceiveEvent() {
        if (commPending_) {
            if (!HasOverlappedIoCompleted(&commOverlapped_)) return true;
            DWORD ignored = 0;
            (void)GetOverlappedResult(handle_, &commOverlapped_, &ignored, FALSE);
            commPending_ = false;
        }
        if (commOverlapped_.hEvent == nullptr) {
            commOverlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (commOverlapped_.hEvent == nullptr) return false;
            if (!SetCommMask(handle_, EV_RXCHAR)) return false;
        }
        ResetEvent(commOverlapped_.hEvent);
        commMask_ = 0;
        if (WaitCommEvent(handle_, &commMask_, &commOverlapped_)) return false;
        if (GetLastError() != ERROR_IO_PENDING) return false;
        commPending_ = true;
        return true;
    }

    void stopReceiveEvent() {
        if (commPending_) {
            (void)SetCommMask(handle_, 0);  // ends the pending WaitCommEvent
            DWORD ignored = 0;
            (void)GetOverlappedResult(handle_, &commOverlapped_, &ignored, TRUE);
            commPending_ = false;
        }
        if (commOverlapped_.hEvent != nullptr) CloseHandle(commOverlapped_.hEvent);
        commOverlapped_.hEvent = nullptr;
    }

    // Shared by PutChar and PutBlock: refuses only when the transmit queue
    // already holds the limit, otherwise takes everything and starts a write
    // when none is running.
    int32_t write(const uint8_t* bytes, std::size_t count, int32_t result) {
        pumpWrites();
        if (writeFailed_) {
            writeFailed_ = false;
            return PLK_IO_ERROR;
        }
        if (queued_.size() + inFlightRemaining() >= txLimit_) return PLK_BUFFERS;
        queued_.append(bytes, count);
        pumpWrites();
        return result;
    }

    std::size_t inFlightRemaining() const { return inFlight_.size() - inFlightDone_; }

    // Collects a finished write and starts the next one, until a write is
    // left running or nothing is queued. Cheap while a write is running:
    // looking at the OVERLAPPED needs no call into the system.
    void pumpWrites() {
        for (;;) {
            if (writePending_) {
                if (!HasOverlappedIoCompleted(&writeOverlapped_)) return;
                DWORD written = 0;
                BOOL ok = GetOverlappedResult(handle_, &writeOverlapped_, &written, FALSE);
                writePending_ = false;
                finishWrite(ok != FALSE, written, ok ? ERROR_SUCCESS : GetLastError());
            }
            if (inFlightRemaining() == 0) {
                if (queued_.empty()) return;
                inFlight_.assign(queued_.front(), queued_.front() + queued_.size());
                inFlightDone_ = 0;
                queued_.clear();
            }
            if (!startWrite()) return;
        }
    }

    // Starts a write of the rest of inFlight_; true when it completed at once
    // and moved something (so the loop goes on), false when it is running,
    // has failed or moved nothing (the next call on the port tries again).
    bool startWrite() {
        writeOverlapped_.Offset = 0;
        writeOverlapped_.OffsetHigh = 0;
        const uint8_t* data = inFlight_.data() + inFlightDone_;
        DWORD size = static_cast<DWORD>(std::min<std::size_t>(inFlightRemaining(), MAXDWORD));
        if (WriteFile(handle_, data, size, nullptr, &writeOverlapped_)) {
            DWORD written = 0;
            BOOL ok = GetOverlappedResult(handle_, &writeOverlapped_, &written, FALSE);
            finishWrite(ok != FALSE, written, ok ? ERROR_SUCCESS : GetLastError());
            return ok && written > 0;
        }
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            writePending_ = true;
            return false;
        }
        finishWrite(false, 0, error);
        return false;
    }

    // A short write leaves its rest to be written next; a cancelled one (by
    // TxFlush) is simply dropped; any other failure drops the characters and
    // is reported by the next PutChar or PutBlock.
    void finishWrite(bool ok, DWORD written, DWORD error) {
        if (ok) {
            inFlightDone_ = std::min(inFlight_.size(), inFlightDone_ + written);
            if (inFlightRemaining() == 0) {
                inFlight_.clear();
                inFlightDone_ = 0;
            }
            return;
        }
        if (error != ERROR_OPERATION_ABORTED) writeFailed_ = true;
        inFlight_.clear();
        inFlightDone_ = 0;
    }

    // Stops a running write and waits until the driver lets go of its buffer.
    void cancelPendingWrite() {
        if (writePending_) {
            (void)CancelIoEx(handle_, &writeOverlapped_);
            DWORD written = 0;
            (void)GetOverlappedResult(handle_, &writeOverlapped_, &written, TRUE);
            writePending_ = false;
        }
        inFlight_.clear();
        inFlightDone_ = 0;
    }

    // Waits, for a bounded time, until what was accepted has been handed to
    // the driver, then cancels what is left.
    void finishWritesBeforeClose() {
        pumpWrites();
        std::size_t left = queued_.size() + inFlightRemaining();
        if (left > 0 && !writeFailed_) {
            uint64_t lineMs =
                static_cast<uint64_t>(left) * 10u * 1000u / static_cast<uint64_t>(baud_);
            DWORD budget =
                static_cast<DWORD>(std::min<uint64_t>(2 * lineMs + kCloseMarginMs, kCloseCapMs));
            ULONGLONG deadline = GetTickCount64() + budget;
            while ((writePending_ || !queued_.empty()) && !writeFailed_) {
                ULONGLONG now = GetTickCount64();
                if (now >= deadline) break;
                if (writePending_) {
                    WaitForSingleObject(writeOverlapped_.hEvent,
                                        static_cast<DWORD>(deadline - now));
                }
                pumpWrites();
            }
        }
        cancelPendingWrite();
    }

    // One ReadFile of what the driver holds.
    long readSome(uint8_t* out, std::size_t capacity) override {
        DWORD size = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
        DWORD got = 0;
        readOverlapped_.Offset = 0;
        readOverlapped_.OffsetHigh = 0;
        if (ReadFile(handle_, out, size, nullptr, &readOverlapped_)) {
            if (GetOverlappedResult(handle_, &readOverlapped_, &got, FALSE))
                return static_cast<long>(got);
        } else if (GetLastError() == ERROR_IO_PENDING) {
            // The timeouts make reads return at once; a driver that queues
            // one anyway is told to stop, and what it had got counts.
            (void)CancelIoEx(handle_, &readOverlapped_);
            if (GetOverlappedResult(handle_, &readOverlapped_, &got, TRUE) ||
                GetLastError() == ERROR_OPERATION_ABORTED) {
                return static_cast<long>(got);
            }
        }
        return -1;
    }

    // The driver's queue counts and error flags; reading them clears the
    // flags, so overruns are counted here.
    bool readCommStatus(COMSTAT& status) {
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, &status)) return false;
        if ((errors & (CE_OVERRUN | CE_RXOVER)) != 0) ++overruns_;
        return true;
    }

    HANDLE handle_;
    int32_t baud_;
    DCB saved_{};
    bool haveSaved_ = false;
    OVERLAPPED readOverlapped_{};
    OVERLAPPED writeOverlapped_{};
    OVERLAPPED commOverlapped_{};  // the WaitCommEvent of prepareWait
    DWORD commMask_ = 0;
    bool commPending_ = false;
    ReceiveBuffer receive_;
    ByteQueue queued_;               // accepted, not yet handed to the driver
    std::vector<uint8_t> inFlight_;  // handed to the driver; stays put while the write runs
    std::size_t inFlightDone_ = 0;
    bool writePending_ = false;
    bool writeFailed_ = false;
    std::size_t txLimit_ = kDefaultTxQueueSize;
    std::size_t overruns_ = 0;
};

bool isBareComName(const char* device) {
    if ((device[0] != 'C' && device[0] != 'c') || (device[1] != 'O' && device[1] != 'o') ||
        (device[2] != 'M' && device[2] != 'm') || device[3] == '\0') {
        return false;
    }
    for (const char* p = device + 3; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

}  // namespace

std::string win32DevicePath(const char* device) {
    if (device == nullptr) return std::string();
    if (isBareComName(device)) return std::string("\\\\.\\") + device;
    return device;
}

int32_t openDevicePort(int32_t port, const char* device, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (device == nullptr) return PLK_RANGE;
    // Any rate: the driver says whether the device takes it.
    if (baud <= 0) return PLK_BAUD_RATE;

    std::string path = win32DevicePath(device);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PLK_IO_ERROR;
    DCB saved{};
    saved.DCBlength = sizeof saved;
    bool haveSaved = GetCommState(handle, &saved) != FALSE;
    int32_t configured = configurePort(handle, baud);
    HANDLE readEvent = configured == 0 ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    HANDLE writeEvent =
        readEvent != nullptr ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (writeEvent == nullptr) {
        if (readEvent != nullptr) CloseHandle(readEvent);
        CloseHandle(handle);
        return configured != 0 ? configured : PLK_IO_ERROR;
    }
    std::unique_ptr<Win32Port> backend;
    try {
        backend = std::make_unique<Win32Port>(handle, readEvent, writeEvent, baud);
        if (haveSaved) backend->keepSettingsForClose(saved);
    } catch (...) {
        CloseHandle(writeEvent);
        CloseHandle(readEvent);
        CloseHandle(handle);
        throw;
    }
    return attachBackend(port, std::move(backend));
}

}  // namespace plk
