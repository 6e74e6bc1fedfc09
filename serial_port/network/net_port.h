/* SPDX-License-Identifier: MIT */
// The network backend: a port on a serial server reached over TCP, either
// raw ("socket://HOST:PORT") or through telnet with RFC 2217
// ("rfc2217://HOST:PORT"). After OpenPort no call waits: reads take what has
// arrived, writes are passed to the socket as it takes them (held first as
// on a tty while gathering, see plk64.h).
#pragma once

#include <cstdint>
#include <memory>

#include "serial_port/byte_queue.h"
#include "serial_port/network/net_socket.h"
#include "serial_port/network/telnet_codec.h"
#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"
#include "serial_port/shown_count.h"

namespace plk {

// What OpenPort may wait for: the connection (name lookup included), and on
// rfc2217:// the server's answer to COM-PORT-OPTION. plk64.h states both.
constexpr uint32_t kNetConnectLimitMs = 5000;
constexpr uint32_t kNetNegotiateLimitMs = 2000;
// After the server has taken COM-PORT-OPTION, OpenPort waits this much more
// (at most) for its first modem-state notification, so that CTS is right from
// the start: a CTS that went off just after a transfer sampled it would hold
// the transfer's answers back. Servers that send none cost this once.
constexpr uint32_t kNetModemStateWaitMs = 500;

class NetPort : public PortBackend {
  public:
    // Takes the connected socket; codec is null for a raw connection.
    NetPort(net::SocketHandle socket, std::unique_ptr<TelnetCodec> codec);
    ~NetPort() override;
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    int32_t getChar() override;
    int32_t putChar(uint8_t ch) override;
    int32_t getBlock(uint8_t* buffer, int32_t count) override;
    int32_t peekBlock(uint8_t* buffer, int32_t count) override;
    int32_t putBlock(const uint8_t* buffer, int32_t count) override;
    int32_t rxQue() override;
    int32_t txQue() override;
    int32_t cts() override;
    int32_t rxFlush() override;
    int32_t txFlush() override;
    int32_t setRts(bool on) override;
    int32_t setBreak(bool on) override;
    int32_t setQueueSizes(int32_t rxSize, int32_t txSize) override;
    int32_t setLineFaults(int32_t, int32_t, uint32_t) override { return PLK_RANGE; }
    int32_t overrunCount() override { return 0; }
    int32_t setWriteGathering(bool on) override;
    // On rfc2217:// the framing and flow control go to the server as
    // COM-PORT-OPTION settings (the rate stays); PLK_RANGE on a raw line.
    int32_t setLineFormat(int32_t dataBits, int32_t parity, int32_t stopBits,
                          int32_t flow) override;
    // What the socket holds is decoded first, so that the socket wakes the
    // wait only for bytes that come after this.
    bool prepareWait(int32_t events, WaitSet& set) override;

    // The socket, for a caller that waits on several ports at once; it is
    // readable when the server has sent something (data or telnet commands).
    net::SocketHandle socketHandle() const { return socket_; }

    // Sends the telnet opening and waits, at most limitMs, for the server to
    // take or refuse COM-PORT-OPTION; then asks for settings and waits (at
    // most kNetModemStateWaitMs) for the first modem state. 0, or
    // PLK_TIMEOUT, PLK_NO_COM_PORT, PLK_FLOODED or PLK_IO_ERROR. Only on a
    // telnet port.
    int32_t negotiate(const ComPortSettings& settings, uint32_t limitMs);
    // Asks the server for new serial settings (the place for framing and
    // flow control to go); PLK_RANGE on a raw connection, where the server
    // alone decides.
    int32_t applyComPortSettings(const ComPortSettings& settings);

  private:
    // Reads what the socket holds while the receive queue has room; false
    // once the connection is gone.
    bool pumpInput();
    // Passes queued bytes to the socket as far as it takes them; false once
    // the connection is gone.
    bool pumpOutput();
    int32_t write(const uint8_t* bytes, std::size_t count, int32_t result);
    // Reads and answers what the server sends until done() or limitMs has
    // passed; false when the connection is gone.
    template <typename Done>
    bool pumpUntil(Done done, uint32_t limitMs);
    // Marks the connection as gone: queued output is dropped, received data
    // not yet read can still be read; then reads report code.
    void lose(int32_t code = PLK_IO_ERROR);
    // Moves the answers owed to the server behind the queued output while
    // that is under the transmit limit, as written bytes are taken.
    void passReplies();

    net::SocketHandle socket_;
    std::unique_ptr<TelnetCodec> codec_;
    ComPortSettings comPort_;  // the serial settings last asked of the server
    ByteQueue received_;       // data, decoded, not yet read
    ByteQueue outgoing_;       // bytes for the socket, encoded
    // Telnet answers not yet in outgoing_; the codec bounds them, so a server
    // that asks and never reads ends the connection (PLK_FLOODED).
    ByteQueue replies_;
    int32_t lossCode_ = PLK_IO_ERROR;  // what reads report once lost_
    std::size_t rxLimit_ = kDefaultRxQueueSize;
    std::size_t txLimit_ = kDefaultTxQueueSize;
    bool gathering_ = false;
    bool lost_ = false;
    // The loss has woken a wait once; it does not again.
    bool lossWoke_ = false;
    ShownCount shown_;
};

// Opens port on the network line that device names, at baud (on rfc2217://
// asked of the server; on socket:// the server's setting stands). Results as
// OpenPort.
int32_t openNetPort(int32_t port, const char* device, int32_t baud);

}  // namespace plk
