// SPDX-License-Identifier: MIT
// The sender driven call by call on the scripted line and the virtual
// clock: the frames it sends in answer to a receiver's, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_info.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "tests/zmodem/frame_script.h"
#include "tests/zmodem/scripted_port.h"
#include "tests/zmodem/zmodem_pair.h"
#include "transfer_common/crc32.h"
#include "zmodem/zmt64.h"

namespace zmtest {
namespace {

using namespace zmt;

constexpr int32_t kPort = 4;

struct Step {
    std::string in;   // what the receiver sends now
    uint32_t waitMs;  // virtual time that passes after it (calls every millisecond)
};

struct SendCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> frames;  // ours, in order ("CAN": our abort sequence)
    int32_t result;
    int32_t filesDone;
    int32_t options = 0;
    int32_t subpacket = 1024;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

// Two files: 2500 bytes and an empty one, with a known time and mode.
const std::string kList = "a.bin,e.bin";
constexpr int64_t kFileTime = 1234567890;  // octal 11145401322
// The ZFILE subpackets: name, size, time and mode (octal), serial number.
const std::string kOfferA = "a.bin|2500 11145401322 100644 0|";
const std::string kOfferE = "e.bin|0 11145401322 100644 0|";
const std::string kRzInit = Frames().hexFlags(kZrinit, kCanFullDuplex | kCanOverlapIo | kCanFcs32);

// The ZCRC answer for the first 2000 bytes of a.bin.
std::string crcOfFirstBytes() {
    Frames frames;  // builds the CRC tables
    std::string first = randomBytes(2500, 5).substr(0, 2000);
    return "ZCRC@" + std::to_string(
                         xfer::crc32(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
}

class SendTranscripts : public ScriptedPortTest<SendCase> {
  protected:
    SendTranscripts() : ScriptedPortTest(kPort, 10) {}
    void SetUp() override {
        ScriptedPortTest::SetUp();
        writeAll(std::filesystem::path(dir_) / "a.bin", randomBytes(2500, 5));
        writeAll(std::filesystem::path(dir_) / "e.bin", "");
        for (const char* name : {"a.bin", "e.bin"}) {
            std::string path = dir_ + "/" + name;
            ASSERT_TRUE(platform::setFileModified(path.c_str(), kFileTime));
            std::filesystem::permissions(path, std::filesystem::perms(0644));
        }
    }
};

TEST_P(SendTranscripts, SendsAndEnds) {
    const SendCase& c = GetParam();
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, c.subpacket);
    ASSERT_EQ(zmStartTx(kPort, kList.c_str(), c.options), 1);
    play(c.steps, 1);
    std::string written = line_->written();
    EXPECT_EQ(written.substr(0, 3), (c.options & ZM_TX_NO_AUTOSTART) ? "**\x18" : "rz\r");
    EXPECT_EQ(framesIn(line_->transcript()), c.frames);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), c.result) << messages(kPort);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_FILES_DONE), c.filesDone);
}

const SendCase kSendCases[] = {
    {"TwoFiles",
     {{kRzInit, 5},
      {Frames().hex(kZrpos, 0), 5},
      {kRzInit, 5},
      {Frames().hex(kZrpos, 0), 5},
      {kRzInit, 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0", "datai:1024", "datai:1024",
      "datah:452", "ZEOF@2500", "ZFILE@16777216", kOfferE, "TXFLUSH", "ZDATA@0", "datah:0",
      "ZEOF@0", "ZFIN@0"},
     0,
     2},
    // Four subpackets go out a call here, so the ZRPOS comes after ZEOF.
    // After the reposition the first subpacket waits for the receiver's ZACK.
    {"RepositionOnZrpos",
     {{kRzInit, 5},
      {Frames().hex(kZrpos, 0), 0},
      {Frames().hex(kZrpos, 1000), 5},
      {Frames().hex(kZack, 2000), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0", "datai:1000", "datai:1000",
      "datah:500", "ZEOF@2500", "TXFLUSH", "ZDATA@1000", "datak:1000", "ZDATA@2000", "datah:500",
      "ZEOF@2500", "ZFILE@16777216", kOfferE, "ZFIN@0"},
     0,
     1,
     0,
     1000},
    // A second error close after the first halves the subpackets.
    {"ErrorsCloseTogetherShrinkTheSubpackets",
     {{kRzInit, 5},
      {Frames().hex(kZrpos, 0), 0},
      {Frames().hex(kZrpos, 1000), 5},
      {Frames().hex(kZrpos, 1500), 5},
      {Frames().hex(kZack, 2000), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0",      "ZFILE@16777216", kOfferA,     "TXFLUSH",    "ZDATA@0",    "datai:1000",
      "datai:1000",     "datah:500",      "ZEOF@2500", "TXFLUSH",    "ZDATA@1000", "datak:1000",
      "TXFLUSH",        "ZDATA@1500",     "datak:500", "ZDATA@2000", "datah:500",  "ZEOF@2500",
      "ZFILE@16777216", kOfferE,          "ZFIN@0"},
     0,
     1,
     0,
     1000},
    {"ResumeAsksAndContinues",
     {{kRzInit, 5},
      {Frames().hex(kZrpos, 2000), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@50462720", kOfferA, "TXFLUSH", "ZDATA@2000", "datah:500", "ZEOF@2500",
      "ZFILE@50462720", kOfferE, "ZFIN@0"},
     0,
     1,
     ZM_TX_RESUME},
    // Resuming offers the CRC check (ZF1): the receiver asks for the CRC of
    // the bytes it holds before it continues.
    {"ResumeAnswersTheCrcRequest",
     {{kRzInit, 5},
      {Frames().hex(kZcrc, 2000), 5},
      {Frames().hex(kZrpos, 2000), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@50462720", kOfferA, crcOfFirstBytes(), "TXFLUSH", "ZDATA@2000",
      "datah:500", "ZEOF@2500", "ZFILE@50462720", kOfferE, "ZFIN@0"},
     0,
     1,
     ZM_TX_RESUME},
    // The receiver is asked to keep a file it holds (ZF1 = 7).
    {"AsksTheReceiverToProtect",
     {{kRzInit, 5}, {Frames().hex(kZskip), 5}, {Frames().hex(kZskip), 5}, {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@17235968", kOfferA, "ZFILE@17235968", kOfferE, "ZFIN@0"},
     0,
     0,
     ZM_TX_ASK_PROTECT},
    {"ReceiverBufferGetsZcrcw",
     {{Frames().hexFlags(kZrinit, kCanFullDuplex | kCanFcs32, 1024), 5},
      {Frames().hex(kZrpos, 0), 5},
      {Frames().hex(kZack, 1024), 5},
      {Frames().hex(kZack, 2048), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0", "datak:1024", "ZDATA@1024",
      "datak:1024", "ZDATA@2048", "datah:452", "ZEOF@2500", "ZFILE@16777216", kOfferE, "ZFIN@0"},
     0,
     1},
    {"EscapingIsAgreedWithZsinit",
     {{kRzInit, 5},
      {Frames().hex(kZack, 0), 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZSINIT/64", "|", "ZFILE@16777216", kOfferA, "ZFILE@16777216", kOfferE,
      "ZFIN@0"},
     0,
     0,
     ZM_TX_ESCAPE_CONTROL | ZM_TX_NO_AUTOSTART},
    // rz sends a ZRINIT when it starts and another for our ZRQINIT: the
    // second one, arriving after the offer went out, is no reason to offer
    // again.
    {"RepeatedZrinitGetsOneOffer",
     {{kRzInit, 0},
      {kRzInit, 5},
      {Frames().hex(kZrpos, 0), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0", "datai:1024", "datai:1024",
      "datah:452", "ZEOF@2500", "ZFILE@16777216", kOfferE, "ZFIN@0"},
     0,
     1},
    {"RepeatedZrinitGetsOneZsinit",
     {{kRzInit, 0},
      {kRzInit, 5},
      {Frames().hex(kZack, 0), 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZSINIT/64", "|", "ZFILE@16777216", kOfferA, "ZFILE@16777216", kOfferE,
      "ZFIN@0"},
     0,
     0,
     ZM_TX_ESCAPE_CONTROL | ZM_TX_NO_AUTOSTART},
    // A ZRINIT and then nothing: the offer was lost, so it goes again once
    // half a time unit has passed without an answer.
    {"ZfileOfferedAgainWhenOnlyAZrinitFollows",
     {{kRzInit, 0},
      {kRzInit, 600},
      {Frames().hex(kZrpos, 0), 5},
      {kRzInit, 5},
      {Frames().hex(kZskip), 5},
      {Frames().hex(kZfin), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0",
      "datai:1024", "datai:1024", "datah:452", "ZEOF@2500", "ZFILE@16777216", kOfferE, "ZFIN@0"},
     0,
     1},
    {"NoReceiver",
     {{"", 11000}},
     {"ZRQINIT@0", "ZRQINIT@0", "ZRQINIT@0", "ZRQINIT@0", "ZRQINIT@0", "TXFLUSH", "CAN"},
     ZM_NO_STARTUP,
     0},
    {"ReceiverCancels",
     {{kRzInit, 5}, {Frames().hex(kZrpos, 0), 0}, {std::string(5, '\x18'), 5}},
     {"ZRQINIT@0", "ZFILE@16777216", kOfferA, "TXFLUSH", "ZDATA@0", "datai:1024", "datai:1024",
      "datah:452", "ZEOF@2500"},
     ZM_CANCELLED,
     0},
};
INSTANTIATE_TEST_SUITE_P(Sender, SendTranscripts, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One file of the sender's own, on its own.
class SendOne : public ScriptedPortTest<int> {
  protected:
    SendOne() : ScriptedPortTest(kPort, 10) {}
    int32_t sendUntilIdle(const std::string& name) {
        EXPECT_EQ(zmStartTx(kPort, name.c_str(), 0), 1);
        int32_t state = 1;
        for (int ms = 0; ms < 20 && state > 0; ++ms) {
            state = zmDriver(kPort);
            if (ms == 5) line_->feed(kRzInit);
            clock_.advance(1);
        }
        return zmGetParameter(kPort, ZM_GET_RESULT);
    }
};

// The machine stalls past the deadline while the receiver's answer arrives
// behind more than a read's worth of noise: it is read and taken, and the
// offer is not made again.
TEST_F(SendOne, AnswerThatCameDuringAStallIsTakenBeforeTheDeadline) {
    writeAll(std::filesystem::path(dir_) / "a.bin", "abc");
    ASSERT_EQ(zmStartTx(kPort, "a.bin", 0), 1);
    line_->feed(kRzInit);
    for (int ms = 0; ms < 5; ++ms, clock_.advance(1)) zmDriver(kPort);
    line_->feed(std::string(5000, 'x') + Frames().hex(kZskip).str());
    clock_.advance(15000);
    for (int ms = 0; ms < 5; ++ms, clock_.advance(1)) zmDriver(kPort);
    std::vector<std::string> frames = framesIn(line_->transcript());
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "ZFILE@16777216"), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "ZFIN@0") << "the skip was taken";
}

// A text file goes with a CR before every LF. A receiver that asks for data
// again from between a CR and its LF gets that LF first: the stream still
// ends where the whole text ends (100 lines "a\n": 300 bytes).
TEST_F(SendOne, TextResentFromBetweenCrAndLfStartsWithTheLf) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "a\n";
    writeAll(std::filesystem::path(dir_) / "t.txt", text);
    ASSERT_EQ(zmStartTx(kPort, "t.txt", ZM_TX_NO_AUTOSTART | ZM_TX_TEXT), 1);
    const std::string answers[] = {kRzInit, Frames().hex(kZrpos, 0), Frames().hex(kZrpos, 2)};
    for (const std::string& answer : answers) {
        line_->feed(answer);
        for (int ms = 0; ms < 2; ++ms, clock_.advance(1)) zmDriver(kPort);
    }
    for (int ms = 0; ms < 200; ++ms, clock_.advance(1)) zmDriver(kPort);
    std::vector<std::string> frames = framesIn(line_->transcript());
    auto again = std::find(frames.begin(), frames.end(), "ZDATA@2");
    ASSERT_NE(again, frames.end()) << "no reposition to 2";
    int sent = 0;
    auto frame = again;
    for (; frame != frames.end() && frame->rfind("ZEOF", 0) != 0; ++frame)
        if (frame->rfind("data", 0) == 0) sent += std::stoi(frame->substr(frame->find(':') + 1));
    EXPECT_EQ(sent, 298);
    ASSERT_NE(frame, frames.end());
    EXPECT_EQ(*frame, "ZEOF@300");
}

// Halved after errors close together, the subpackets grow back to the size
// set once enough data went without one.
TEST_F(SendOne, SubpacketsGrowBackAfterACleanRun) {
    zmSetParameter(0, ZM_SET_SUBPACKET_SIZE, 64);
    writeAll(std::filesystem::path(dir_) / "a.bin", randomBytes(4000, 7));
    ASSERT_EQ(zmStartTx(kPort, "a.bin", ZM_TX_NO_AUTOSTART), 1);
    const std::string answers[] = {kRzInit, Frames().hex(kZrpos, 0), Frames().hex(kZrpos, 64),
                                   Frames().hex(kZrpos, 96), Frames().hex(kZack, 128)};
    for (const std::string& answer : answers) {
        line_->feed(answer);
        for (int ms = 0; ms < 2; ++ms, clock_.advance(1)) zmDriver(kPort);
    }
    for (int ms = 0; ms < 200; ++ms, clock_.advance(1)) zmDriver(kPort);
    std::vector<std::string> frames = framesIn(line_->transcript());
    auto small = std::find(frames.begin(), frames.end(), "datai:32");
    ASSERT_NE(small, frames.end()) << "halved after the second error";
    EXPECT_NE(std::find(small, frames.end(), "datai:64"), frames.end()) << "grown back";
}

// Positions are 32 bits: a file of 4 GiB is refused before anything goes out.
TEST_F(SendOne, FileOf4GiBIsRefusedBeforeAnythingIsSent) {
#ifdef _WIN32
    GTEST_SKIP() << "a 4 GiB file takes its space on NTFS";
#endif
    std::filesystem::path big = std::filesystem::path(dir_) / "big.bin";
    writeAll(big, "");
    std::filesystem::resize_file(big, std::uintmax_t{1} << 32);  // sparse
    EXPECT_EQ(sendUntilIdle("big.bin"), ZM_FILE_TOO_LARGE) << messages(kPort);
    EXPECT_EQ(line_->written(), "");
}

// Only '/' separates on POSIX: the name is offered whole.
TEST_F(SendOne, ColonAndBackslashStayInTheOfferedName) {
#ifdef _WIN32
    GTEST_SKIP() << "':' and '\\' separate paths on Windows";
#else
    writeAll(std::filesystem::path(dir_) / "10:30 a\\b.txt", "x");
    sendUntilIdle("10:30 a\\b.txt");
    std::vector<std::string> frames = framesIn(line_->transcript());
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[2].substr(0, 14), "10:30 a\\b.txt|") << frames[2];
#endif
}

}  // namespace
}  // namespace zmtest
