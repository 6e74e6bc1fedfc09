// SPDX-License-Identifier: MIT
// Fuzzes the pure code of the network line: the address parser on arbitrary
// text, and the telnet codec on arbitrary server bytes (floods of requests
// included), cut anywhere, with com-port commands and encoded data in
// between. Checks: an accepted address is well formed and reads the same
// when written back; the codec gives the same data, answers and state
// whether the server's bytes come whole or cut; answers are whole commands
// within their bound; commands carry no data; encoded data decodes to itself.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"
#include "serial_port/byte_queue.h"
#include "serial_port/device_url.h"
#include "serial_port/network/telnet_codec.h"
#include "serial_port/plk64.h"

using fuzzsupport::FuzzInput;
using plk::ByteQueue;
using plk::ComPortAgreement;
using plk::TelnetCodec;
namespace telnet = plk::telnet;

namespace {

using namespace std::string_literals;

constexpr int kMaxOps = 128;
constexpr int kMaxRepeat = 3000;
// Server sequences that move the codec on quickly: agreements, refusals,
// notifications (some cut short), a subnegotiation without its end.
const std::string kCanned[] = {
    "\xFF\xFD\x2C"s,                              // DO COM-PORT-OPTION
    "\xFF\xFE\x2C"s,                              // DONT COM-PORT-OPTION
    "\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03"s,      // binary, suppress go-ahead
    "\xFF\xFB\x01"s,                              // WILL ECHO
    "\xFF\xFD\x18"s,                              // DO TERMINAL-TYPE
    "\xFF\xFA\x2C\x6B\x10\xFF\xF0"s,              // modem state: CTS
    "\xFF\xFA\x2C\x6B\x00\xFF\xF0"s,              // modem state: nothing
    "\xFF\xFA\x2C\x65\x00\x01\xC2\x00\xFF\xF0"s,  // rate 115200
    "\xFF\xFA\x2C\x65\xFF\xFF"s,                  // rate, cut inside an IAC pair
    "\xFF\xFA\x2C"s,                              // subnegotiation opened
    "\xFF\xFF"s,                                  // a data 0xFF
    "\xFF"s,                                      // a lone IAC
};
constexpr int kCannedCount = sizeof kCanned / sizeof kCanned[0];

std::string text(const ByteQueue& q) {
    return std::string(reinterpret_cast<const char*>(q.front()), q.size());
}

const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

void checkAddress(const std::string& url) {
    plk::NetAddress address;
    int32_t r = plk::parseNetAddress(url.c_str(), address);
    FUZZ_CHECK(r == 0 || r == PLK_BAD_ADDRESS || r == PLK_BAD_NET_PORT,
               "parse result " + std::to_string(r));
    if (r != 0) return;
    FUZZ_CHECK(plk::isNetworkDevice(url.c_str()), "accepted, yet no network device");
    FUZZ_CHECK(!address.host.empty() && address.port >= 1, "empty host or port 0");
    for (char c : address.host) {
        FUZZ_CHECK(c > ' ' && c < 0x7F && c != '/' && c != '[' && c != ']' && c != '@',
                   "host character " + fuzzsupport::hex(std::string(1, c)));
    }
    bool v6 = address.host.find(':') != std::string::npos;
    std::string again = std::string(address.kind == plk::NetKind::Raw ? "socket" : "rfc2217") +
                        "://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
                        std::to_string(address.port);
    plk::NetAddress second;
    FUZZ_CHECK(plk::parseNetAddress(again.c_str(), second) == 0 && second.kind == address.kind &&
                   second.host == address.host && second.port == address.port,
               again);
}

// Answers to the server are whole option commands.
void checkReplies(const ByteQueue& replies) {
    std::string r = text(replies);
    FUZZ_CHECK(r.size() <= TelnetCodec::kReplyLimit, "replies beyond their bound");
    FUZZ_CHECK(r.size() % 3 == 0, "reply cut: " + fuzzsupport::hex(r.substr(0, 12)));
    for (std::size_t i = 0; i < r.size(); i += 3) {
        uint8_t verb = static_cast<uint8_t>(r[i + 1]);
        FUZZ_CHECK(static_cast<uint8_t>(r[i]) == telnet::kIac && verb >= telnet::kWill &&
                       verb <= telnet::kDont,
                   "reply " + fuzzsupport::hex(r.substr(i, 3)));
    }
}

// Commands the client sends: the server's decoder finds no data in them.
void checkCommands(const ByteQueue& commands) {
    TelnetCodec server;
    ByteQueue data, replies;
    std::string c = text(commands);
    server.decode(bytesOf(c), c.size(), data, replies);
    FUZZ_CHECK(data.empty(), "data inside commands: " + fuzzsupport::hex(c.substr(0, 24)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    checkAddress(in.text(80));

    TelnetCodec whole, cut, round;
    ByteQueue opening, cutData, cutReplies;
    whole.start(opening);
    cut.start(opening);
    checkCommands(opening);
    std::string stream;  // everything the server sent
    auto serverSends = [&](const std::string& bytes) {
        stream += bytes;
        // Fed in pieces of 1 to 17 bytes, in an order the input picks.
        std::size_t cuts = in.byte();
        for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
            std::size_t n = (cuts + k * 7) % 17 + 1;
            if (n > bytes.size() - at) n = bytes.size() - at;
            cut.decode(bytesOf(bytes) + at, n, cutData, cutReplies);
            at += n;
        }
        checkReplies(cutReplies);
    };

    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        switch (in.byte() % 5) {
            case 0:
                serverSends(in.text(48));
                break;
            case 1: {  // one unit sent over and over
                std::string unit = in.text(6);
                int times = in.u16() % kMaxRepeat;
                std::string flood;
                for (int i = 0; i < times; ++i) flood += unit;
                serverSends(flood);
                break;
            }
            case 2:
                serverSends(kCanned[in.byte() % kCannedCount]);
                break;
            case 3: {  // com-port commands: only once agreed, and free of data
                ByteQueue commands;
                bool agreed = cut.comPort() == ComPortAgreement::Agreed;
                plk::ComPortSettings settings;
                settings.baud = in.u32();
                settings.dataSize = in.byte();
                settings.parity = in.byte();
                settings.stopSize = in.byte();
                settings.flowControl = in.byte();
                FUZZ_CHECK(cut.setComPort(settings, commands) == agreed, "setComPort");
                FUZZ_CHECK(cut.setRts(in.flag(), commands) == agreed, "setRts");
                FUZZ_CHECK(cut.purge(in.byte(), commands) == agreed, "purge");
                FUZZ_CHECK(commands.empty() == !agreed, "commands without agreement");
                checkCommands(commands);
                break;
            }
            case 4: {  // data for the server decodes back to itself
                std::string payload = in.text(64);
                ByteQueue encoded, back, replies;
                TelnetCodec::encodeData(bytesOf(payload), payload.size(), encoded);
                std::string e = text(encoded);
                round.decode(bytesOf(e), e.size(), back, replies);
                FUZZ_CHECK(text(back) == payload && replies.empty(), "encoded data");
                break;
            }
        }
    }

    ByteQueue wholeData, wholeReplies;
    whole.decode(bytesOf(stream), stream.size(), wholeData, wholeReplies);
    checkReplies(wholeReplies);
    FUZZ_CHECK(text(wholeData) == text(cutData), "data differs when cut");
    FUZZ_CHECK(text(wholeReplies) == text(cutReplies), "answers differ when cut");
    FUZZ_CHECK(whole.flooded() == cut.flooded() && whole.comPort() == cut.comPort() &&
                   whole.cts() == cut.cts() && whole.serverBaud() == cut.serverBaud() &&
                   whole.modemStateKnown() == cut.modemStateKnown(),
               "state differs when cut");
    FUZZ_CHECK(wholeData.size() <= stream.size(), "more data than bytes");
    if (fuzzsupport::verbose()) {
        std::fprintf(stderr, "telnet: %zu bytes, data %zu, answers %zu, agreement %d, flooded %d\n",
                     stream.size(), wholeData.size(), wholeReplies.size(),
                     static_cast<int>(whole.comPort()), whole.flooded() ? 1 : 0);
    }
    return 0;
}
