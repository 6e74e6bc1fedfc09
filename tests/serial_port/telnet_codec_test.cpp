// SPDX-License-Identifier: MIT
// The telnet / RFC 2217 codec against transcripts: bytes from the server in,
// the data and the answers owed to the server out. Each case feeds its input
// once whole and once a byte at a time, since TCP may cut anywhere.
#include "serial_port/network/telnet_codec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using plk::ByteQueue;
using plk::ComPortAgreement;
using plk::ComPortSettings;
using plk::TelnetCodec;

// The length is passed along because the queue may hold zero bytes, at which a plain C string
// would end.
std::string text(const ByteQueue& q) {
    return std::string(reinterpret_cast<const char*>(q.front()), q.size());
}

// Both queues are appended to, so feeding a transcript in pieces collects the same output as
// feeding it at once.
void feed(TelnetCodec& codec, const std::string& in, ByteQueue& data, ByteQueue& replies) {
    codec.decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, replies);
}

// Shorthands for the transcripts.
const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE",
                  SB = "\xFA", SE = "\xF0";
// BINARY is a zero byte and needs the constructor with a length; from the bare literal the string
// would be empty.
const std::string BINARY("\x00", 1), ECHO = "\x01", SGA = "\x03", COMPORT = "\x2C",
                                     LINEMODE = "\x22", NAWS = "\x1F";

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

struct Transcript {
    const char* name;
    std::string in;        // from the server, after our opening requests
    std::string data;      // what the reader gets
    std::string replies;   // what goes back to the server
    // Defaults to false, so only the case that passes the bound has to name it.
    bool flooded = false;  // whether the answers owed overran their bound
};

void PrintTo(const Transcript& t, std::ostream* os) {
    *os << t.name;
}

class Transcripts : public ::testing::TestWithParam<Transcript> {};

TEST_P(Transcripts, WholeAndByteByByte) {
    const Transcript& t = GetParam();
    // Each pass gets a fresh codec and fresh queues. Both must end with the same data, replies and
    // flooded state, which holds only if the codec keeps an unfinished command between calls.
    for (bool byteWise : {false, true}) {
        SCOPED_TRACE(byteWise ? "a byte at a time" : "in one piece");
        TelnetCodec codec;
        ByteQueue opening, data, replies;
        // Must come before any input: the codec then knows which options it asked for and takes a
        // DO BINARY as the answer to its own WILL. The requests go to a queue of their own, so
        // replies holds only what the transcript caused.
        codec.start(opening);
        if (byteWise) {
            for (char c : t.in) feed(codec, std::string(1, c), data, replies);
        } else {
            feed(codec, t.in, data, replies);
        }
        EXPECT_EQ(text(data), t.data);
        EXPECT_EQ(text(replies), t.replies);
        EXPECT_EQ(codec.flooded(), t.flooded);
    }
}

// Replies are owed only when an option changes or is refused. In AgreedOptionSwitchedOff the DO
// answers our own request, the first DONT gets one WONT, and the second changes nothing. Each
// refusal is three bytes, so 1365 of them make 4095 and still fit, while the 1366th would make
// 4098 and floods the codec. The reply that does not fit is left out whole, and the b after it
// never reaches the data.
INSTANTIATE_TEST_SUITE_P(
    Codec, Transcripts,
    ::testing::Values(
        Transcript{"PlainData", "hello\r\n", "hello\r\n", ""},
        Transcript{"DoubledIacIsData", "a" + IAC + IAC + "b" + IAC + IAC + IAC + IAC,
                   "a\xFF"
                   "b\xFF\xFF",
                   ""},
        // Answers to our own requests are not answered again.
        Transcript{"ServerAgreesToOurRequests",
                   IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL + SGA +
                       IAC + DO + COMPORT + "x",
                   "x", ""},
        // ser2net opens with its own requests too: agreed once, not echoed.
        Transcript{"ServerOffersEchoAndAsksAgain",
                   IAC + WILL + ECHO + IAC + WILL + ECHO + IAC + DO + BINARY + IAC + DO + BINARY,
                   "", IAC + DO + ECHO},
        Transcript{"ServerOfferingComPortRefused", IAC + WILL + COMPORT, "", IAC + DONT + COMPORT},
        Transcript{"UnknownOptionsRefused",
                   IAC + DO + LINEMODE + "a" + IAC + WILL + NAWS + "b" + IAC + DO + ECHO, "ab",
                   IAC + WONT + LINEMODE + IAC + DONT + NAWS + IAC + WONT + ECHO},
        Transcript{"RefusalOfAnUnknownOptionNeedsNoAnswer",
                   IAC + DONT + LINEMODE + IAC + WONT + NAWS, "", ""},
        // Switching off an agreed option is confirmed once.
        Transcript{"AgreedOptionSwitchedOff",
                   IAC + DO + BINARY + IAC + DONT + BINARY + IAC + DONT + BINARY, "",
                   IAC + WONT + BINARY},
        Transcript{"OtherCommandsIgnored",
                   "a" + IAC + "\xF1" + "b" + IAC + "\xF9" + IAC + "\xF2" + "c", "abc", ""},
        Transcript{"SubnegotiationsLeaveNoData",
                   "1" + IAC + SB + COMPORT + "\x6B\x30" + IAC + SE + "2" + IAC + SB + NAWS +
                       "\x00\x50\x00\x18" + IAC + SE + "3",
                   "123", ""},
        Transcript{"SubnegotiationWithEscapedIac",
                   IAC + SB + COMPORT + "\x65\x00\x00\x00" + IAC + IAC + IAC + SE + "z", "z", ""},
        // A server that forgets SE: the command after IAC still counts.
        Transcript{"SubnegotiationWithoutSe",
                   IAC + SB + COMPORT + "\x6B\x00" + IAC + DO + LINEMODE + "q", "q",
                   IAC + WONT + LINEMODE},
        Transcript{"OverlongSubnegotiationSkipped",
                   IAC + SB + COMPORT + "\x6B" + std::string(200, 'x') + IAC + SE + "ok", "ok", ""},
        // Answers owed up to the bound; the request that would pass it floods
        // the codec and nothing after it is decoded.
        Transcript{"RequestsUpToTheReplyBound", "a" + repeated(IAC + DO + LINEMODE, 1365) + "b",
                   "ab", repeated(IAC + WONT + LINEMODE, 1365)},
        Transcript{"EndlessRequestsFloodTheReplies",
                   "a" + repeated(IAC + DO + "\x18", 1366) + "b" + IAC + IAC, "a",
                   repeated(IAC + WONT + "\x18", 1365), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, OpeningAsksForBinarySgaAndComPort) {
    TelnetCodec codec;
    ByteQueue out;
    codec.start(out);
    // Five requests of three bytes each. Binary and SGA are asked for in both directions, the com
    // port option only with WILL, so its answer is a DO or DONT from the server.
    EXPECT_EQ(text(out), IAC + WILL + BINARY + IAC + WILL + SGA + IAC + WILL + COMPORT + IAC + DO +
                             BINARY + IAC + DO + SGA);
    EXPECT_EQ(codec.comPort(), ComPortAgreement::Pending);
}

TEST(TelnetCodec, EncodeDoublesEveryIac) {
    ByteQueue out;
    std::string all;
    // The counter is an int because an eight-bit one would wrap before reaching 256 and the loop
    // would not end.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += std::string(1000, '\xFF');
    TelnetCodec::encodeData(reinterpret_cast<const uint8_t*>(all.data()), all.size(), out);
    std::string expected;
    // Only 0xFF is doubled. The 256 values give 257 bytes and the run of 1000 gives 2000, so 2257
    // are expected.
    for (char c : all) expected += c == '\xFF' ? std::string(2, c) : std::string(1, c);
    EXPECT_EQ(text(out), expected);

    // And the decoder gives back exactly what went in, however it is cut.
    TelnetCodec codec;
    ByteQueue opening, data, replies;
    codec.start(opening);
    std::string encoded = text(out);
    // Seven is odd, so the cuts fall both between and inside the doubled pairs of the long run.
    // The last piece holds only 3 bytes, which substr allows by stopping at the end.
    for (std::size_t at = 0; at < encoded.size(); at += 7) {
        feed(codec, encoded.substr(at, 7), data, replies);
    }
    EXPECT_EQ(text(data), all);
    // A doubled IAC is data, so none of it may be taken for a command and answered.
    EXPECT_EQ(replies.size(), 0u);
}

struct Agreement {
    const char* name;
    std::string answer;
    ComPortAgreement expected;
};

void PrintTo(const Agreement& a, std::ostream* os) {
    *os << a.name;
}

class ComPortAgreements : public ::testing::TestWithParam<Agreement> {};

// Feeds one answer from the server, then tries four kinds of command. While the option is pending
// or refused, each must return false and write nothing, so the shared commands queue stays empty.
TEST_P(ComPortAgreements, FollowTheServersAnswer) {
    TelnetCodec codec;
    ByteQueue opening, data, replies, commands;
    codec.start(opening);
    feed(codec, GetParam().answer, data, replies);
    EXPECT_EQ(codec.comPort(), GetParam().expected);
    bool agreed = GetParam().expected == ComPortAgreement::Agreed;
    // Commands go out only once the server has taken the option.
    EXPECT_EQ(codec.setRts(true, commands), agreed);
    EXPECT_EQ(codec.setBreak(true, commands), agreed);
    EXPECT_EQ(codec.purge(plk::telnet::kPurgeReceive, commands), agreed);
    // Default settings are enough here, since only the return value and whether anything was
    // written are checked.
    EXPECT_EQ(codec.setComPort(ComPortSettings{}, commands), agreed);
    EXPECT_EQ(commands.empty(), !agreed);
}

// Only DO or DONT for the com port option settles the matter. A WILL from the server offers its
// own side and leaves our request pending, as does an input that stops after an IAC.
INSTANTIATE_TEST_SUITE_P(
    Codec, ComPortAgreements,
    ::testing::Values(Agreement{"NoAnswerYet", IAC + DO + BINARY, ComPortAgreement::Pending},
                      Agreement{"Do", IAC + DO + COMPORT, ComPortAgreement::Agreed},
                      Agreement{"WillFromServerIsNoAnswer", IAC + WILL + COMPORT,
                                ComPortAgreement::Pending},
                      Agreement{"Dont", IAC + DONT + COMPORT, ComPortAgreement::Refused},
                      Agreement{"CutAfterIac", IAC + DO + BINARY + IAC, ComPortAgreement::Pending}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, ComPortCommandsAsRfc2217WritesThem) {
    TelnetCodec codec;
    ByteQueue opening, data, replies, out;
    codec.start(opening);
    // Without this agreement the setters below would return false and write nothing.
    feed(codec, IAC + DO + COMPORT, data, replies);

    ComPortSettings settings;
    settings.baud = 115200;  // 0x0001C200
    ASSERT_TRUE(codec.setComPort(settings, out));
    const std::string head = IAC + SB + COMPORT;
    const std::string tail = IAC + SE;
    // One call sends five subnegotiations: rate, data size, parity, stop size and flow control.
    // The rate is four bytes, highest first, so 115200 becomes 00 01 C2 00. Its string needs an
    // explicit length because it begins with a zero.
    EXPECT_EQ(text(out), head + "\x01" + std::string("\x00\x01\xC2\x00", 4) + tail + head +
                             "\x02\x08" + tail + head + "\x03\x01" + tail + head + "\x04\x01" +
                             tail + head + "\x05\x01" + tail);

    // A rate whose bytes hold 0xFF has them doubled inside the command.
    ByteQueue odd;
    settings.baud = 0x0001FFFF;
    ASSERT_TRUE(codec.setComPort(settings, odd));
    // Twelve bytes are the whole first command: three of head, the command byte, six for the rate
    // with both 0xFF doubled, and two of tail. Undoubled, an 0xFF in the rate would read as the
    // start of a telnet command.
    EXPECT_EQ(text(odd).substr(0, 12),
              head + "\x01" + std::string("\x00\x01", 2) + IAC + IAC + IAC + IAC + tail);

    ByteQueue control;
    ASSERT_TRUE(codec.setRts(true, control));
    ASSERT_TRUE(codec.setRts(false, control));
    ASSERT_TRUE(codec.purge(plk::telnet::kPurgeTransmit, control));
    ASSERT_TRUE(codec.setBreak(true, control));
    ASSERT_TRUE(codec.setBreak(false, control));
    // RTS and break share the control command 5 and differ in the value: 0B and 0C for RTS on and
    // off, 05 and 06 for break. Purge is a command of its own.
    EXPECT_EQ(text(control), head + "\x05\x0B" + tail + head + "\x05\x0C" + tail + head +
                                 "\x0C\x02" + tail + head + "\x05\x05" + tail + head + "\x05\x06" +
                                 tail);
}

TEST(TelnetCodec, CtsFollowsModemStateNotifications) {
    TelnetCodec codec;
    ByteQueue opening, data, replies;
    codec.start(opening);
    // A server that sends no modem state must not hold the sender back, so CTS starts as on, and
    // modemStateKnown tells this assumption from a reported state.
    EXPECT_TRUE(codec.cts()) << "on until the server says otherwise";
    EXPECT_FALSE(codec.modemStateKnown());
    // In the modem state byte 0x10 is CTS and 0x20 is DSR. 0x20 alone therefore turns CTS off, and
    // 0x31 below turns it on again, with 0x01 marking the change.
    feed(codec, IAC + SB + COMPORT + "\x6B\x20" + IAC + SE, data, replies);  // DSR only
    EXPECT_FALSE(codec.cts());
    EXPECT_TRUE(codec.modemStateKnown());
    feed(codec, IAC + SB + COMPORT + "\x6B\x31" + IAC + SE, data, replies);  // CTS, delta CTS
    EXPECT_TRUE(codec.cts());
    // A line-state notification says nothing of CTS.
    feed(codec, IAC + SB + COMPORT + "\x6A\x00" + IAC + SE, data, replies);
    EXPECT_TRUE(codec.cts());
    feed(codec, IAC + SB + COMPORT + "\x65" + std::string("\x00\x00\x25\x80", 4) + IAC + SE, data,
         replies);
    // The server's rate is read highest byte first: 00 00 25 80 is 0x2580, or 9600.
    EXPECT_EQ(codec.serverBaud(), 9600u);
    // Notifications only update the codec's state: they give the reader no data and owe the server
    // no answer.
    EXPECT_EQ(data.size(), 0u);
    EXPECT_EQ(replies.size(), 0u);
}

}  // namespace
