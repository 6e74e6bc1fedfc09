// SPDX-License-Identifier: MIT
#include "serial_port/network/telnet_codec.h"

namespace plk {

using namespace telnet;

void TelnetCodec::start(ByteQueue& out) {
    // Our side: BINARY, SUPPRESS-GO-AHEAD, COM-PORT-OPTION; the server's
    // side: BINARY and SUPPRESS-GO-AHEAD.
    for (uint8_t option : {kBinary, kSuppressGoAhead, kComPort}) {
        us_[option] = OptionState::WantYes;
        appendCommand(kWill, option, out);
    }
    for (uint8_t option : {kBinary, kSuppressGoAhead}) {
        them_[option] = OptionState::WantYes;
        appendCommand(kDo, option, out);
    }
}

// The telnet receive state machine in one switch, so that each state's handling of a byte
// reads in one place.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void TelnetCodec::decode(const uint8_t* in, std::size_t count, ByteQueue& data,
                         ByteQueue& replies) {
    if (flooded_) return;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t byte = in[i];
        switch (input_) {
            case Input::Data:
                // Plain data passes in runs; only IAC interrupts a run.
                if (byte != kIac) continue;
                data.append(in + runStart, i - runStart);
                input_ = Input::Iac;
                break;
            case Input::Iac:
                // IAC IAC is a data byte 0xFF; a verb takes an option next;
                // SB opens a subnegotiation; any other command (NOP, GA, DM,
                // ...) means nothing to a serial line.
                if (byte == kIac) {
                    data.append(&byte, 1);
                    input_ = Input::Data;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    input_ = Input::Verb;
                } else if (byte == kSb) {
                    input_ = Input::SbOption;
                } else {
                    input_ = Input::Data;
                }
                break;
            case Input::Verb:
                // The option of a WILL, WONT, DO or DONT; an answer (3 bytes)
                // with no room left floods the codec.
                if (replies.size() + 3 > kReplyLimit) {
                    flooded_ = true;
                    return;
                }
                onVerb(verb_, byte, replies);
                input_ = Input::Data;
                break;
            case Input::SbOption:
                // The option a subnegotiation is about.
                sbOption_ = byte;
                sbSize_ = 0;
                sbOverflow_ = false;
                input_ = Input::SbData;
                break;
            case Input::SbData:
                // Gathered until IAC SE; what does not fit is noted and the
                // subnegotiation is then ignored.
                if (byte == kIac) {
                    input_ = Input::SbIac;
                } else if (sbSize_ < sb_.size()) {
                    sb_[sbSize_++] = byte;
                } else {
                    sbOverflow_ = true;
                }
                break;
            case Input::SbIac:
                // IAC IAC inside is a 0xFF of the value; IAC SE ends it. Any
                // other command ends it too (the server forgot its SE) and is
                // then taken as the command it is.
                if (byte == kIac) {
                    if (sbSize_ < sb_.size()) {
                        sb_[sbSize_++] = byte;
                    } else {
                        sbOverflow_ = true;
                    }
                    input_ = Input::SbData;
                    break;
                }
                onSubnegotiation();
                input_ = Input::Data;
                if (byte != kSe) {
                    --i;  // read this byte again as the command after IAC
                    input_ = Input::Iac;
                }
                break;
        }
        runStart = i + 1;
    }
    if (input_ == Input::Data && runStart < count) data.append(in + runStart, count - runStart);
}

void TelnetCodec::encodeData(const uint8_t* in, std::size_t count, ByteQueue& out) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (in[i] != kIac) continue;
        // The run up to and including this 0xFF, then its double.
        out.append(in + runStart, i + 1 - runStart);
        out.append(&kIac, 1);
        runStart = i + 1;
    }
    out.append(in + runStart, count - runStart);
}

ComPortAgreement TelnetCodec::comPort() const {
    if (us_[kComPort] == OptionState::Yes) return ComPortAgreement::Agreed;
    if (us_[kComPort] == OptionState::WantYes) return ComPortAgreement::Pending;
    return ComPortAgreement::Refused;
}

bool TelnetCodec::setComPort(const ComPortSettings& settings, ByteQueue& out) const {
    if (comPort() != ComPortAgreement::Agreed) return false;
    const uint8_t baud[4] = {
        static_cast<uint8_t>(settings.baud >> 24), static_cast<uint8_t>(settings.baud >> 16),
        static_cast<uint8_t>(settings.baud >> 8), static_cast<uint8_t>(settings.baud)};
    appendComPortCommand(kSetBaudRate, baud, sizeof baud, out);
    appendComPortCommand(kSetDataSize, &settings.dataSize, 1, out);
    appendComPortCommand(kSetParity, &settings.parity, 1, out);
    appendComPortCommand(kSetStopSize, &settings.stopSize, 1, out);
    appendComPortCommand(kSetControl, &settings.flowControl, 1, out);
    return true;
}

bool TelnetCodec::setRts(bool on, ByteQueue& out) const {
    if (comPort() != ComPortAgreement::Agreed) return false;
    uint8_t value = on ? kControlRtsOn : kControlRtsOff;
    appendComPortCommand(kSetControl, &value, 1, out);
    return true;
}

bool TelnetCodec::setBreak(bool on, ByteQueue& out) const {
    if (comPort() != ComPortAgreement::Agreed) return false;
    uint8_t value = on ? kControlBreakOn : kControlBreakOff;
    appendComPortCommand(kSetControl, &value, 1, out);
    return true;
}

bool TelnetCodec::purge(uint8_t which, ByteQueue& out) const {
    if (comPort() != ComPortAgreement::Agreed) return false;
    appendComPortCommand(kPurgeData, &which, 1, out);
    return true;
}

bool TelnetCodec::weSupport(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// The server may offer to echo (servers do, to put a client in character
// mode); taking the offer costs nothing, since a serial server echoes
// nothing of its own. COM-PORT-OPTION is the client's to offer: a server
// offering it is refused, so that a device echoing our opening back through
// a raw server never passes for an RFC 2217 server.
bool TelnetCodec::theySupport(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kEcho;
}

void TelnetCodec::onVerb(uint8_t verb, uint8_t option, ByteQueue& replies) {
    bool ours = verb == kDo || verb == kDont;
    bool enable = verb == kWill || verb == kDo;
    OptionState& state = ours ? us_[option] : them_[option];
    bool supported = ours ? weSupport(option) : theySupport(option);
    uint8_t agree = ours ? kWill : kDo;
    uint8_t refuse = ours ? kWont : kDont;
    if (enable) {
        // Asked for or offered: agree once (silently when it answers our own
        // request), or refuse what we do not do.
        if (!supported) {
            appendCommand(refuse, option, replies);
        } else if (state == OptionState::No) {
            appendCommand(agree, option, replies);
            state = OptionState::Yes;
        } else {
            state = OptionState::Yes;
        }
    } else {
        // Refused or switched off: confirm a switch-off of an agreed option;
        // a refusal of our request needs no answer.
        if (state == OptionState::Yes) appendCommand(refuse, option, replies);
        state = OptionState::No;
    }
}

void TelnetCodec::onSubnegotiation() {
    if (sbOption_ != kComPort || sbOverflow_ || sbSize_ == 0) return;
    uint8_t command = sb_[0];
    const uint8_t* value = sb_.data() + 1;
    std::size_t size = sbSize_ - 1;
    // The server's answers to SET-DATASIZE, SET-PARITY, SET-CONTROL and the
    // rest are not waited for; only the rate and the modem lines are kept.
    // A flow-control suspend from the server is not obeyed: the TCP
    // connection already holds back what the server cannot take.
    if (command == kServerOffset + kSetBaudRate && size == 4) {
        serverBaud_ = (static_cast<uint32_t>(value[0]) << 24) |
                      (static_cast<uint32_t>(value[1]) << 16) |
                      (static_cast<uint32_t>(value[2]) << 8) | value[3];
    } else if (command == kServerOffset + kNotifyModemState && size == 1) {
        modemState_ = value[0];
        modemStateKnown_ = true;
    }
}

void TelnetCodec::appendCommand(uint8_t verb, uint8_t option, ByteQueue& out) {
    const uint8_t command[3] = {kIac, verb, option};
    out.append(command, sizeof command);
}

void TelnetCodec::appendComPortCommand(uint8_t command, const uint8_t* value, std::size_t size,
                                       ByteQueue& out) {
    const uint8_t head[4] = {kIac, kSb, kComPort, command};
    out.append(head, sizeof head);
    encodeData(value, size, out);
    const uint8_t tail[2] = {kIac, kSe};
    out.append(tail, sizeof tail);
}

}  // namespace plk
