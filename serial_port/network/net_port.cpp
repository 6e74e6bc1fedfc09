// SPDX-License-Identifier: MIT
// The network backend. Its socket calls go through net_socket.h; the telnet
// protocol is TelnetCodec's. Writes go to the socket at once (or, while
// gathering, at the next call); every call on the port first passes on queued
// output, so nothing accepted waits longer than the next call.
#include "serial_port/network/net_port.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "serial_port/device_url.h"
#include "serial_port/wait_set.h"

namespace plk {
namespace {

constexpr std::size_t kReadChunk = 16384;
// The socket is read while fewer decoded characters than this wait, however
// small the receive queue is set: a reader waiting for a whole block must see
// it arrive. Beyond that, TCP holds the server back.
constexpr std::size_t kMinReceiveRoom = 4 * kReadChunk;
// Received bytes decoded at a time: each answers at most its own size.
constexpr std::size_t kDecodePiece = TelnetCodec::kReplyLimit / 2;
// Written bytes held, while gathering, before they go to the socket without
// waiting for the next call (as the tty holds its writes).
constexpr std::size_t kHeldBytes = 4096;

int32_t toCount(std::size_t n) {
    return static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX));
}

}  // namespace

NetPort::NetPort(net::SocketHandle socket, std::unique_ptr<TelnetCodec> codec)
    : socket_(socket), codec_(std::move(codec)) {}

NetPort::~NetPort() {
    // One last try to hand queued bytes to the socket; what it took goes out
    // after the close.
    if (!lost_) pumpOutput();
    net::closeSocket(socket_);
}

int32_t NetPort::getChar() {
    pumpOutput();
    if (received_.empty()) pumpInput();
    if (!received_.empty()) {
        shown_.taken(1);
        return received_.pop();
    }
    shown_.shown(0);
    return lost_ ? lossCode_ : PLK_NO_DATA;
}

int32_t NetPort::putChar(uint8_t ch) {
    return write(&ch, 1, ch);
}

int32_t NetPort::getBlock(uint8_t* buffer, int32_t count) {
    pumpOutput();
    std::size_t wanted = static_cast<std::size_t>(count);
    if (received_.size() < wanted) pumpInput();
    std::size_t got = received_.take(buffer, wanted);
    shown_.taken(got);
    if (got < wanted) shown_.shown(0);
    if (got == 0 && wanted > 0 && lost_) return lossCode_;
    return toCount(got);
}

// What getBlock would take, left in place (decoded, as getBlock gives it).
int32_t NetPort::peekBlock(uint8_t* buffer, int32_t count) {
    pumpOutput();
    std::size_t wanted = static_cast<std::size_t>(count);
    if (received_.size() < wanted) pumpInput();
    std::size_t n = std::min(wanted, received_.size());
    if (n > 0) std::memcpy(buffer, received_.front(), n);
    return toCount(n);
}

int32_t NetPort::putBlock(const uint8_t* buffer, int32_t count) {
    return write(buffer, static_cast<std::size_t>(count), count);
}

// Exact: everything the socket holds is decoded first, since a count that
// still included telnet commands would promise the block reader too much.
int32_t NetPort::rxQue() {
    pumpOutput();
    pumpInput();
    shown_.shown(received_.size());
    return toCount(received_.size());
}

int32_t NetPort::txQue() {
    pumpOutput();
    if (lost_) return 0;
    return toCount(outgoing_.size() + net::unsentBytes(socket_));
}

// Not a point at which held bytes leave: a sender may look at CTS between
// the parts of a packet.
int32_t NetPort::cts() {
    // Modem-state notifications come in the stream: read what has come.
    pumpInput();
    return codec_ == nullptr || codec_->cts() ? 1 : 0;
}

int32_t NetPort::rxFlush() {
    pumpOutput();
    pumpInput();
    received_.clear();
    shown_.shown(0);
    if (codec_ != nullptr && !lost_) {
        codec_->purge(telnet::kPurgeReceive, outgoing_);
        pumpOutput();
    }
    return 0;
}

// Drops what the socket has not taken yet; bytes already in the socket are on
// their way. A telnet command among the dropped bytes would be cut, so the
// whole queue goes only on a raw connection; on telnet the purge request
// asks the server to drop what it still holds for the device.
int32_t NetPort::txFlush() {
    if (codec_ == nullptr) {
        outgoing_.clear();
        return 0;
    }
    pumpOutput();
    if (!lost_ && codec_->purge(telnet::kPurgeTransmit, outgoing_)) pumpOutput();
    return 0;
}

int32_t NetPort::setRts(bool on) {
    pumpOutput();
    if (codec_ != nullptr && !lost_ && codec_->setRts(on, outgoing_)) pumpOutput();
    return 0;
}

int32_t NetPort::setBreak(bool on) {
    if (codec_ == nullptr) return PLK_NOT_SUPPORTED;  // socket:// has no control channel
    pumpOutput();
    if (!lost_ && codec_->setBreak(on, outgoing_)) pumpOutput();
    return 0;
}

int32_t NetPort::setQueueSizes(int32_t rxSize, int32_t txSize) {
    pumpOutput();
    rxLimit_ = static_cast<std::size_t>(rxSize);
    txLimit_ = static_cast<std::size_t>(txSize);
    return 0;
}

int32_t NetPort::negotiate(const ComPortSettings& settings, uint32_t limitMs) {
    if (codec_ == nullptr) return PLK_RANGE;
    codec_->start(outgoing_);
    auto answered = [this] { return codec_->comPort() != ComPortAgreement::Pending; };
    if (!pumpUntil(answered, limitMs)) return lossCode_;
    if (!answered()) return PLK_TIMEOUT;
    if (codec_->comPort() == ComPortAgreement::Refused) return PLK_NO_COM_PORT;
    int32_t applied = applyComPortSettings(settings);
    if (applied != 0) return applied;
    if (!pumpUntil([this] { return codec_->modemStateKnown(); }, kNetModemStateWaitMs))
        return lossCode_;
    return 0;
}

template <typename Done>
bool NetPort::pumpUntil(Done done, uint32_t limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!pumpOutput() || !pumpInput()) return false;
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        net::waitReadable(socket_, static_cast<uint32_t>(left.count()));
    }
}

int32_t NetPort::applyComPortSettings(const ComPortSettings& settings) {
    if (codec_ == nullptr) return PLK_RANGE;
    if (lost_) return PLK_IO_ERROR;
    if (!codec_->setComPort(settings, outgoing_)) return PLK_NO_COM_PORT;
    comPort_ = settings;
    return pumpOutput() ? 0 : PLK_IO_ERROR;
}

int32_t NetPort::setLineFormat(int32_t dataBits, int32_t parity, int32_t stopBits, int32_t flow) {
    ComPortSettings settings = comPort_;
    settings.dataSize = static_cast<uint8_t>(dataBits);
    settings.parity = parity == PLK_PARITY_ODD    ? telnet::kParityOdd
                      : parity == PLK_PARITY_EVEN ? telnet::kParityEven
                                                  : telnet::kParityNone;
    settings.stopSize = stopBits == 2 ? telnet::kStopTwo : telnet::kStopOne;
    settings.flowControl =
        flow == PLK_FLOW_RTS_CTS ? telnet::kControlHardware : telnet::kControlNoFlow;
    return applyComPortSettings(settings);
}

bool NetPort::prepareWait(int32_t events, WaitSet& set) {
    pumpOutput();
    bool wantRead = (events & PLK_WAIT_RX) != 0;
    bool wantRoom = (events & PLK_WAIT_TX) != 0;
    if (wantRead) {
        pumpInput();
        if (shown_.hasNew(received_.size())) return true;
        // The end of the connection wakes one wait; the reads report it.
        if (lost_ && !lossWoke_) {
            lossWoke_ = true;
            return true;
        }
    }
    if (wantRoom && (lost_ || outgoing_.size() + net::unsentBytes(socket_) < txLimit_)) return true;
    if (lost_) return false;  // nothing more will come
#if defined(_WIN32)
    // A Windows socket has no event handle here to wait on: look again soon.
    set.lookAgainAt(platform::tickCount() + 1);
#else
    // pumpInput stops reading at this many decoded characters; beyond that
    // the socket keeps what comes until the application reads.
    bool pollRead = wantRead && received_.size() < std::max(rxLimit_, kMinReceiveRoom);
    bool pollWrite = !outgoing_.empty();
    if (pollRead || pollWrite) set.addDescriptor(static_cast<int>(socket_), pollRead, pollWrite);
    // Room that only the system's send buffer holds back comes back as the
    // network takes it; poll() would say writable long before.
    if (wantRoom && outgoing_.empty()) set.lookAgainAt(platform::tickCount() + 1);
#endif
    return false;
}

bool NetPort::pumpInput() {
    uint8_t chunk[kReadChunk];
    while (!lost_ && received_.size() < std::max(rxLimit_, kMinReceiveRoom)) {
        long n = net::receiveSome(socket_, chunk, sizeof chunk);
        if (n < 0) {
            lose();
            break;
        }
        if (n == 0) break;
        std::size_t got = static_cast<std::size_t>(n);
        if (codec_ == nullptr) {
            received_.append(chunk, got);
        } else {
            // In pieces whose answers alone cannot pass the codec's bound,
            // each piece's answers handed on before the next: answers pile
            // up only while the server reads none of them.
            for (std::size_t at = 0; at < got && !lost_; at += kDecodePiece) {
                codec_->decode(chunk + at, std::min(kDecodePiece, got - at), received_, replies_);
                if (codec_->flooded()) {
                    lose(PLK_FLOODED);
                } else if (!replies_.empty()) {
                    passReplies();
                    pumpOutput();
                }
            }
            if (lost_) break;
        }
        if (got < sizeof chunk) break;
    }
    // Answers to the server's requests go out at once.
    if (codec_ != nullptr) {
        passReplies();
        pumpOutput();
    }
    return !lost_;
}

bool NetPort::pumpOutput() {
    while (!lost_ && !outgoing_.empty()) {
        long n = net::sendSome(socket_, outgoing_.front(), outgoing_.size());
        if (n < 0) {
            lose();
            break;
        }
        if (n == 0) break;
        outgoing_.discard(static_cast<std::size_t>(n));
    }
    return !lost_;
}

// Shared by PutChar and PutBlock: refuses only when the queue already holds
// its limit, otherwise takes everything. The limit counts bytes as they go
// to the socket, each 0xFF twice on telnet.
// Without gathering the bytes go to the socket now. While gathering, written
// bytes are held until the next call that reads, waits, asks for a queue
// size, sets RTS, flushes or closes, or until a packet's worth is held: a
// sender's header, block and check then leave in one send() (one TCP segment
// with TCP_NODELAY) rather than three.
int32_t NetPort::write(const uint8_t* bytes, std::size_t count, int32_t result) {
    if (lost_) return PLK_IO_ERROR;
    if (outgoing_.size() >= txLimit_ && (!pumpOutput() || outgoing_.size() >= txLimit_))
        return lost_ ? PLK_IO_ERROR : PLK_BUFFERS;
    if (codec_ == nullptr) {
        outgoing_.append(bytes, count);
    } else {
        TelnetCodec::encodeData(bytes, count, outgoing_);
    }
    if (!gathering_ || outgoing_.size() >= std::min(txLimit_, kHeldBytes))
        return pumpOutput() ? result : PLK_IO_ERROR;
    return result;
}

void NetPort::passReplies() {
    if (replies_.empty() || outgoing_.size() >= txLimit_) return;
    outgoing_.append(replies_.front(), replies_.size());
    replies_.clear();
}

int32_t NetPort::setWriteGathering(bool on) {
    gathering_ = on;
    if (!on) pumpOutput();
    return 0;
}

void NetPort::lose(int32_t code) {
    lost_ = true;
    lossCode_ = code;
    outgoing_.clear();
    replies_.clear();
}

int32_t openNetPort(int32_t port, const char* device, int32_t baud) {
    if (port < 0 || port >= kPortCount) return PLK_BAD_PORT;
    if (backendOf(port) != nullptr) return PLK_ALREADY_OPEN;
    if (device == nullptr) return PLK_RANGE;
    NetAddress address;
    int32_t parsed = parseNetAddress(device, address);
    if (parsed != 0) return parsed;
    if (baud <= 0) return PLK_BAUD_RATE;

    net::SocketHandle socket = net::kNoSocket;
    int32_t connected = net::connectTcp(address.host, address.port, kNetConnectLimitMs, socket);
    if (connected != 0) return connected;
    std::unique_ptr<NetPort> backend;
    try {
        std::unique_ptr<TelnetCodec> codec;
        if (address.kind == NetKind::Rfc2217) codec = std::make_unique<TelnetCodec>();
        backend = std::make_unique<NetPort>(socket, std::move(codec));
    } catch (...) {
        net::closeSocket(socket);
        throw;
    }
    if (address.kind == NetKind::Rfc2217) {
        ComPortSettings settings;
        settings.baud = static_cast<uint32_t>(baud);
        int32_t negotiated = backend->negotiate(settings, kNetNegotiateLimitMs);
        if (negotiated != 0) return negotiated;  // the backend closes its socket
    }
    return attachBackend(port, std::move(backend));
}

}  // namespace plk
