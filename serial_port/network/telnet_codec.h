/* SPDX-License-Identifier: MIT */
// The client side of telnet (RFC 854/855) with the COM-PORT-OPTION of RFC
// 2217, as pure code: bytes from the server go in, the data among them and
// the answers owed to the server come out; data for the server and com-port
// commands are encoded into the outgoing stream. No system calls.
//
// The client asks for BINARY in both directions, SUPPRESS-GO-AHEAD in both
// directions and COM-PORT-OPTION on its side. Every other option the server
// offers or asks for is refused at once; an option is answered only when its
// state changes, so no request loops. Nothing here waits for an answer: a
// server that never acknowledges a command stalls nothing. The answers owed
// are bounded: a server that keeps asking and never reads what it is
// answered floods the codec, which then stops decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "serial_port/byte_queue.h"

namespace plk {
namespace telnet {

// Telnet commands.
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;

// Options.
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server's answers and
// notifications carry the same number plus kServerOffset.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kFlowControlSuspend = 8;
constexpr uint8_t kFlowControlResume = 9;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t kControlNoFlow = 1;
constexpr uint8_t kControlXonXoff = 2;
constexpr uint8_t kControlHardware = 3;
constexpr uint8_t kControlBreakOn = 5;
constexpr uint8_t kControlBreakOff = 6;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;

// SET-PARITY values.
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kParityOdd = 2;
constexpr uint8_t kParityEven = 3;
constexpr uint8_t kParityMark = 4;
constexpr uint8_t kParitySpace = 5;

// SET-STOPSIZE values.
constexpr uint8_t kStopOne = 1;
constexpr uint8_t kStopTwo = 2;
constexpr uint8_t kStopOneAndHalf = 3;

// PURGE-DATA values: the server's receive buffer (characters from the
// device not yet sent to us), its transmit buffer, or both.
constexpr uint8_t kPurgeReceive = 1;
constexpr uint8_t kPurgeTransmit = 2;

// NOTIFY-MODEMSTATE bits.
constexpr uint8_t kModemCts = 0x10;

}  // namespace telnet

// The serial settings a client asks the server to give the device. The
// defaults are those OpenPort sets: 8 data bits, no parity, 1 stop bit, no
// flow control.
struct ComPortSettings {
    uint32_t baud = 9600;
    uint8_t dataSize = 8;
    uint8_t parity = telnet::kParityNone;
    uint8_t stopSize = telnet::kStopOne;
    uint8_t flowControl = telnet::kControlNoFlow;
};

enum class ComPortAgreement { Pending, Agreed, Refused };

class TelnetCodec {
  public:
    // Appends the client's opening requests to out.
    void start(ByteQueue& out);

    // Takes count bytes received from the server: the data among them are
    // appended to data, the answers the server is owed to replies. A command
    // or subnegotiation cut off at the end of one call is completed by the
    // next. An answer that would take replies past kReplyLimit bytes floods
    // the codec: the rest of this input and all later input are dropped.
    void decode(const uint8_t* in, std::size_t count, ByteQueue& data, ByteQueue& replies);

    // Appends count data bytes to out, each 0xFF doubled.
    static void encodeData(const uint8_t* in, std::size_t count, ByteQueue& out);

    // Whether the server has taken COM-PORT-OPTION.
    ComPortAgreement comPort() const;

    // Com-port commands, appended to out; false (and nothing appended) while
    // the server has not agreed to COM-PORT-OPTION.
    bool setComPort(const ComPortSettings& settings, ByteQueue& out) const;
    bool setRts(bool on, ByteQueue& out) const;
    bool setBreak(bool on, ByteQueue& out) const;
    bool purge(uint8_t which, ByteQueue& out) const;

    // Clear To Send as the server's last modem-state notification had it;
    // on until one arrives.
    bool cts() const { return (modemState_ & telnet::kModemCts) != 0; }
    // Whether any modem-state notification has come yet.
    bool modemStateKnown() const { return modemStateKnown_; }
    // The rate the server last reported for the device, 0 before any.
    uint32_t serverBaud() const { return serverBaud_; }
    // Whether the server has asked for more answers than replies may hold.
    bool flooded() const { return flooded_; }

    // The most the caller's reply queue may hold: over a thousand answers,
    // far more than any negotiation needs while the server is reading.
    static constexpr std::size_t kReplyLimit = 4096;

  private:
    // Where an option stands on one side: refused or off, asked for by us,
    // or agreed.
    enum class OptionState : uint8_t { No, WantYes, Yes };
    // Where the decoder stands within the received stream.
    enum class Input : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };

    static bool weSupport(uint8_t option);
    static bool theySupport(uint8_t option);
    void onVerb(uint8_t verb, uint8_t option, ByteQueue& replies);
    void onSubnegotiation();
    static void appendCommand(uint8_t verb, uint8_t option, ByteQueue& out);
    static void appendComPortCommand(uint8_t command, const uint8_t* value, std::size_t size,
                                     ByteQueue& out);

    static constexpr std::size_t kSubnegotiationMax = 64;

    std::array<OptionState, 256> us_{};    // options on our side (WILL / WONT)
    std::array<OptionState, 256> them_{};  // options on the server's side (DO / DONT)
    Input input_ = Input::Data;
    uint8_t verb_ = 0;
    uint8_t sbOption_ = 0;
    std::array<uint8_t, kSubnegotiationMax> sb_{};
    std::size_t sbSize_ = 0;
    bool sbOverflow_ = false;
    uint8_t modemState_ = telnet::kModemCts;
    bool modemStateKnown_ = false;
    uint32_t serverBaud_ = 0;
    bool flooded_ = false;
};

}  // namespace plk
