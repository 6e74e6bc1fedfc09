// SPDX-License-Identifier: MIT
// The sending states on the scripted line and the virtual clock: exact bytes
// of every send kind, retransmission, failures, time limits and reports.
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/block_transfer/bkt_fixture.h"
#include "tests/block_transfer/send_script.h"
#include "tests/support/test_files.h"

namespace bkttest {
namespace {

using testsupport::LineCall;
using Texts = std::vector<std::string>;

std::string makeContent(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.find_last_of(":/\\") + 1);
}

class SendTest : public BktTest {
  protected:
    // Calls bkDriver until the transfer ends, letting the receiver answer
    // after every call, collecting the port's texts into `texts` and moving
    // the clock to the end of each hold and msPerCall on after every call.
    // Returns the transfer's result code.
    int32_t run(ScriptedReceiver& rx, int maxCalls = 100000, uint32_t msPerCall = 0) {
        for (int i = 0; i < maxCalls; ++i) {
            clock.advance(msPerCall);
            int32_t result = bkDriver(0);
            rx.poll();
            for (std::string& t : takeMessages(0)) texts.push_back(std::move(t));
            if (result == 9999) {
                ++holds;
                clock.set(record().holdUntil);
                continue;
            }
            if (result != -313) ++steps;
            if (result <= 0) return bkGetParameter(0, BK_GET_RESULT);
        }
        ADD_FAILURE() << "the transfer did not end";
        return 1;
    }

    // Steps the driver until the sender reaches state, without a receiver.
    void stepUntil(int32_t state, int maxCalls = 1000) {
        for (int i = 0; i < maxCalls && record().state != state && record().state != 0; ++i) {
            if (bkDriver(0) == 9999) clock.set(record().holdUntil);
        }
        ASSERT_EQ(record().state, state);
    }

    int steps = 0;
    int holds = 0;
    Texts texts;
};

// ---- Exact bytes of each kind of send --------------------------------------

struct SingleCase {
    const char* name;
    char ncg;
    bool oneK;
    std::size_t size;
};

class SingleFileSendTest : public SendTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleFileSendTest, ExactBytes) {
    const SingleCase& c = GetParam();
    std::string content = makeContent(c.size, static_cast<unsigned>(c.size));
    std::string path = writeTempFile("single.bin", content);
    ASSERT_EQ(bkStartTx(0, path.c_str(), c.oneK, 0), 1);
    ScriptedReceiver rx(*line, c.ncg, false);
    rx.start();
    EXPECT_EQ(run(rx), 0);

    std::string expected = dataPackets(c.ncg, content, c.oneK) + kEot;
    EXPECT_EQ(line->written(), expected);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILE_SIZE), static_cast<int32_t>(c.size));
    std::size_t packets = rx.units.size() - 1;
    EXPECT_EQ(bkGetParameter(0, BK_GET_PACKETS_ACKED), static_cast<int32_t>(packets));
    EXPECT_EQ(bkGetParameter(0, BK_GET_TX_BYTES),
              static_cast<int32_t>(expected.size() - 1 - packets * (c.ncg == kNak ? 4 : 5)));
    EXPECT_EQ(record().fileHandle, 0);
    EXPECT_EQ(clock.zeroSleeps(), steps) << "one yield after every step";
    EXPECT_EQ(holds, 1) << "only packet 1 is held";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SingleFileSendTest,
                         ::testing::Values(SingleCase{"checksum", kNak, false, 300},
                                           SingleCase{"crc", 'C', false, 300},
                                           SingleCase{"crc1k", 'C', true, 2048 + 100},
                                           SingleCase{"oneKexact", 'C', true, 1024},
                                           SingleCase{"oneKminus1", 'C', true, 1023},
                                           SingleCase{"checksum1k", kNak, true, 3000},
                                           SingleCase{"empty", 'C', false, 0},
                                           SingleCase{"packet256", kNak, false, 257 * 128 + 5}),
                         [](const ::testing::TestParamInfo<SingleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SendTest, PaddingUsesThePadCharacter) {
    bkSetParameter(0, BK_SET_PAD_CHAR, 0xEE);
    std::string path = writeTempFile("pad.bin", "abc");
    ASSERT_EQ(bkStartTx(0, path.c_str(), 1, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), dataPackets('C', "abc", true, '\xEE') + kEot);
    EXPECT_EQ(bkGetParameter(0, BK_GET_LAST_TX_CHAR), kEot) << "the last character written";
}

TEST_F(SendTest, Packet256GoesAsNumberZero) {
    std::string content = makeContent(257 * 128);
    std::string path = writeTempFile("many.bin", content);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    ASSERT_EQ(rx.units.size(), 258u);
    EXPECT_EQ(rx.units[255].substr(0, 3), std::string("\x01\x00\xFF", 3));
    EXPECT_EQ(rx.units[256].substr(0, 3), std::string("\x01\x01\xFE", 3));
    EXPECT_EQ(bkGetParameter(0, BK_GET_PACKET_NUMBER), 257);
}

TEST_F(SendTest, WithoutBatchCommasBelongToTheName) {
    std::string path = writeTempFile("x,y.bin", "commas");
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), dataPackets('C', "commas", false) + kEot);
}

// ---- Batch sends -------------------------------------------------------------

struct BatchFile {
    std::string name;
    std::string content;
};

class BatchSendTest : public SendTest {
  protected:
    std::vector<BatchFile> makeFiles(std::vector<std::size_t> sizes) {
        std::vector<BatchFile> files;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string content = makeContent(sizes[i], static_cast<unsigned>(i + 7));
            std::string path = writeTempFile("batch" + std::to_string(i) + ".dat", content);
            files.push_back({path, content});
        }
        return files;
    }

    static std::string expectedBatch(char ncg, const std::vector<BatchFile>& files, bool oneK) {
        std::string out;
        for (const BatchFile& f : files) {
            long size = static_cast<long>(f.content.size());
            out += headerPacket(ncg, lastComponent(f.name), sizeTextOf(f.name, size));
            if (!f.content.empty()) out += dataPackets(ncg, f.content, oneK);
            out += kEot;
        }
        return out + endOfBatchPacket(ncg);
    }
};

TEST_F(BatchSendTest, SeveralFilesWithCrcAndOneK) {
    auto files = makeFiles({1500, 0, 130});
    std::string list = files[0].name + "," + files[1].name + "," + files[2].name;
    ASSERT_EQ(bkStartTx(0, list.c_str(), 1, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), expectedBatch('C', files, true));
    // Packet 0 of the first file, byte by byte: the size, then the
    // modification time and mode in octal, as the file has them.
    std::string zero = lastComponent(files[0].name) + '\0' + "1500 ";
    EXPECT_EQ(rx.units[0].substr(3, zero.size()), zero);
    EXPECT_EQ(rx.units[0].substr(3 + zero.size()).find('\0'),
              sizeTextOf(files[0].name, 1500).size() - 5)
        << "zero bytes after the fields";
    EXPECT_EQ(clock.zeroSleeps(), steps);
    char name[128];
    bkGetFileName(0, name, sizeof name);
    EXPECT_STREQ(name, "") << "the list is used up";
}

TEST_F(BatchSendTest, StreamingVariantSendsWithoutWaiting) {
    auto files = makeFiles({2100, 300});
    std::string list = files[0].name + "," + files[1].name;
    ASSERT_EQ(bkStartTx(0, list.c_str(), 1, 1), 1);
    ScriptedReceiver rx(*line, 'G', true);
    // A NAK in the middle of the data is never read: no reply is awaited.
    rx.replyTo(1, std::string{kNak});
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), expectedBatch('G', files, true));
}

TEST_F(BatchSendTest, ChecksumBatchAndDirectoryInTheNames) {
    auto files = makeFiles({200});
    ASSERT_EQ(bkStartTx(0, files[0].name.c_str(), 0, 1), 1);
    ScriptedReceiver rx(*line, kNak, true);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), expectedBatch(kNak, files, false));
}

TEST_F(BatchSendTest, EmptyElementEndsTheList) {
    auto files = makeFiles({100, 100});
    for (const std::string& list :
         {files[0].name + ",," + files[1].name, files[0].name + ",", std::string("")}) {
        line->takeWritten();
        ScriptedReceiver rx(*line, 'C', true);
        ASSERT_EQ(bkStartTx(0, list.c_str(), 0, 1), 1);
        rx.start();
        EXPECT_EQ(run(rx), 0) << list;
        std::vector<BatchFile> sent;
        if (!list.empty()) sent.push_back(files[0]);
        EXPECT_EQ(line->written(), expectedBatch('C', sent, false)) << list;
    }
}

// Packet 0 tells the file's modification time and mode as they are on disk,
// and a name too long for 128 bytes goes whole in a 1024-byte packet 0.
TEST_F(BatchSendTest, PacketZeroCarriesTheFilesTimeModeAndWholeName) {
    std::string name = std::string(150, 'x') + ".bin";
    std::string path = writeTempFile(name, "abc");
    ASSERT_TRUE(platform::setFileModified(path.c_str(), 01234567));
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 1, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    ASSERT_FALSE(rx.units.empty());
#ifdef _WIN32
    // Windows keeps no POSIX mode: the sender tells what the platform reports.
    std::string text = lastComponent(path) + '\0' + sizeTextOf(path, 3);
#else
    std::string text = lastComponent(path) + '\0' + "3 1234567 100640";
#endif
    text.resize(1024, '\0');
    EXPECT_EQ(rx.units[0], packet('C', 0, text));
}

// The file counters step once per file: begun when the sender opens it (its
// name and size readable then), done when its EOT is acknowledged; the
// end-of-batch packet is no file.
TEST_F(BatchSendTest, FileCountersFollowEachFile) {
    auto files = makeFiles({300, 0});
    std::string list = files[0].name + "," + files[1].name;
    ASSERT_EQ(bkStartTx(0, list.c_str(), 0, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.start();
    Texts changes;
    int32_t begun = 0, done = 0;
    for (int i = 0; i < 10000; ++i) {
        int32_t result = bkDriver(0);
        rx.poll();
        if (result == 9999) clock.set(record().holdUntil);
        if (result <= 0) break;
        int32_t nowBegun = bkGetParameter(0, BK_GET_FILES_BEGUN);
        int32_t nowDone = bkGetParameter(0, BK_GET_FILES_DONE);
        if (nowBegun == begun && nowDone == done) continue;
        char name[128];
        bkGetFileName(0, name, sizeof name);
        changes.push_back(std::to_string(nowBegun) + "/" + std::to_string(nowDone) + " " +
                          lastComponent(name) + " " +
                          std::to_string(bkGetParameter(0, BK_GET_FILE_SIZE)));
        begun = nowBegun;
        done = nowDone;
    }
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), 0);
    std::string first = lastComponent(files[0].name), second = lastComponent(files[1].name);
    EXPECT_EQ(changes, (Texts{"1/0 " + first + " 300", "1/1 " + first + " 300",
                              "2/1 " + second + " 0", "2/2 " + second + " 0"}));
    // A new start counts from 0 again.
    ASSERT_EQ(bkStartTx(0, files[0].name.c_str(), 0, 0), 1);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_BEGUN), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_DONE), 0);
}

// Without batch mode the one file is done when its EOT is acknowledged.
TEST_F(SendTest, SingleFileIsDoneAtItsAcknowledgedEot) {
    std::string path = writeTempFile("single.dat", makeContent(200));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    for (int i = 0; i < 1000 && record().state != 207; ++i) {
        if (bkDriver(0) == 9999) clock.set(record().holdUntil);
        rx.poll();
    }
    ASSERT_EQ(record().state, 207) << "awaiting the EOT's ACK";
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_BEGUN), 1);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_DONE), 0);
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_DONE), 1);
}

// ---- Retransmission and failures ---------------------------------------------

TEST_F(SendTest, NakResendsAndAfterTheThirdNakBlocksAreShort) {
    bkDebug(1);
    std::string content = makeContent(3000);
    std::string path = writeTempFile("nak.bin", content);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 1, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    // Packet 1 is refused three times, then accepted on its fourth sending.
    rx.replyTo(0, std::string{kNak});
    rx.replyTo(1, std::string{kNak});
    rx.replyTo(2, std::string{kNak});
    rx.start();
    EXPECT_EQ(run(rx), 0);

    std::string first = packet('C', 1, content.substr(0, 1024));
    std::string rest = content.substr(1024);
    std::string expected = first + first + first + first;
    // The rest goes in 128-byte blocks, numbered on from 2.
    int number = 2;
    for (std::size_t offset = 0; offset < rest.size(); offset += 128) {
        std::string data = rest.substr(offset, 128);
        data.resize(128, 0x1A);
        expected += packet('C', number++, data);
    }
    expected += kEot;
    EXPECT_EQ(line->written(), expected);
    EXPECT_EQ(bkGetParameter(0, BK_GET_NAK_COUNT), 3);
    EXPECT_EQ(line->count(LineCall::RxFlush), 1 + 3) << "after the startup and after each NAK";
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "COM1: Packet=1 NAKed"), 3);
    EXPECT_EQ(holds, 4) << "packet 1 is held on every sending";
}

TEST_F(SendTest, FourthNakExceedsTheRetryLimit) {
    std::string path = writeTempFile("nak4.bin", makeContent(500));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    for (int unit = 0; unit < 4; ++unit) rx.replyTo(unit, std::string{kNak});
    rx.start();
    EXPECT_EQ(run(rx), -311);
    ASSERT_EQ(rx.units.size(), 7u) << "sent four times, then three CAN";
    for (int unit = 1; unit < 4; ++unit) EXPECT_EQ(rx.units[unit], rx.units[0]);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 213);
    EXPECT_EQ(record().fileHandle, 0);
    std::string t = line->transcript();
    EXPECT_EQ(t.substr(t.size() - 12), "<TXFLUSH>\x18\x18\x18");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "!COM1: Error -311 (Retry limit exceeded) @ State=213");
}

struct ReplyCase {
    const char* name;
    std::string reply;
    int32_t code;
    const char* text;  // at debug level 1, before the failure texts
};

class BadReplyTest : public SendTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(BadReplyTest, EndsTheTransfer) {
    const ReplyCase& c = GetParam();
    bkDebug(1);
    std::string path = writeTempFile("reply.bin", makeContent(300));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.replyTo(1, c.reply);  // packet 2
    rx.start();
    EXPECT_EQ(run(rx), c.code);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), c.code);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 213);
    EXPECT_EQ(rx.units.size(), 5u) << "packets 1 and 2, then three CAN";
    EXPECT_EQ(rx.units.back(), std::string(1, kCan));
    auto found = std::find(texts.begin(), texts.end(), std::string(c.text));
    EXPECT_NE(found, texts.end()) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(ReplyCase{"cancel", std::string{kCan}, -309, "COM1: Error -309\n"},
                      ReplyCase{"otherStartup", "G", -310, "COM1:Packet=2 expects ACK/NAK not 47H"},
                      ReplyCase{"high", "\xF0", -310, "COM1:Packet=2 expects ACK/NAK not f0H"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A receiver asks for a packet again with its startup character as with NAK
// (bootloaders do so for a damaged block; lrzsz's rb answers a packet 0 it
// dropped with a fresh 'C'), and a packet left unanswered for the reply wait
// goes again, as lrzsz's sb does after "Timeout on sector ACK".
struct ResendCase {
    const char* name;
    bool batch;
    int unit;           // the unit answered with `reply` instead of ACK
    std::string reply;  // empty: no answer at all
    const char* text;   // reported at debug level 1
};

class ResendRequestTest : public SendTest, public ::testing::WithParamInterface<ResendCase> {};

TEST_P(ResendRequestTest, PacketGoesAgain) {
    const ResendCase& c = GetParam();
    bkDebug(1);
    std::string content = makeContent(300);
    std::string path = writeTempFile("again.bin", content);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, c.batch), 1);
    ScriptedReceiver rx(*line, 'C', c.batch);
    rx.replyTo(c.unit, c.reply);
    rx.start();
    uint32_t began = clock.tick();
    EXPECT_EQ(run(rx, 100000, 10), 0);

    std::vector<std::string> expected;
    if (c.batch) expected.push_back(headerPacket('C', lastComponent(path), sizeTextOf(path, 300)));
    std::string data = dataPackets('C', content, false);
    for (std::size_t at = 0; at < data.size(); at += 133) expected.push_back(data.substr(at, 133));
    expected.emplace_back(1, kEot);
    if (c.batch) expected.push_back(endOfBatchPacket('C'));
    expected.insert(expected.begin() + c.unit, expected[static_cast<std::size_t>(c.unit)]);
    EXPECT_EQ(rx.units, expected);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(c.text)), texts.end()) << c.text;
    if (c.reply.empty()) {
        EXPECT_GT(clock.tick() - began, 10000u) << "resent only after the reply wait";
    } else {
        EXPECT_LT(clock.tick() - began, 10000u) << "resent at once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ResendRequestTest,
    ::testing::Values(
        ResendCase{"dataAskedWithC", false, 1, "C", "COM1: Packet=2 asked for again with C"},
        ResendCase{"packetZeroAskedWithC", true, 0, "C", "COM1: Packet=0 asked for again with C"},
        ResendCase{"dataUnanswered", false, 1, "", "COM1: Packet=2 not answered in time"},
        ResendCase{"packetZeroUnanswered", true, 0, "", "COM1: Packet=0 not answered in time"}),
    [](const ::testing::TestParamInfo<ResendCase>& info) { return std::string(info.param.name); });

// Asked again or unanswered, a packet goes at most four times; then the
// send fails and tells the receiver with three CAN.
TEST_F(SendTest, ResendRequestsEndAtTheRetryLimit) {
    struct Case {
        std::string reply;
        int32_t code;
    };
    std::string path = writeTempFile("limit.bin", makeContent(300));
    for (const Case& c : {Case{"C", -311}, Case{"", -313}}) {
        SCOPED_TRACE(c.reply);
        line->takeWritten();
        ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
        ScriptedReceiver rx(*line, 'C', false);
        for (int unit = 0; unit < 4; ++unit) rx.replyTo(unit, c.reply);
        rx.start();
        EXPECT_EQ(run(rx, 100000, 10), c.code);
        EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 213);
        ASSERT_EQ(rx.units.size(), 7u) << "sent four times, then three CAN";
        for (int unit = 1; unit < 4; ++unit) EXPECT_EQ(rx.units[unit], rx.units[0]);
        EXPECT_EQ(rx.units[6], std::string(1, kCan));
    }
}

// How a batch send ends when the receiver stops asking after a file it
// acknowledged through its EOT: a bootloader's single-file receiver returns
// to its console (U-Boot's loadx after a whole file; loady after the second
// file's packet 0, which it takes as the end of the batch). The send ends as
// soon as the console text shows, or when the reply wait runs out, with
// -330 and no CAN; a real batch receiver's late request is still taken.
struct StopCase {
    const char* name;
    std::vector<std::size_t> sizes;
    int unit;            // the unit whose answer is scripted
    std::string reply;   // its answer
    std::string later;   // readable 1000 ms after it ("": nothing)
    int32_t code;        // the send's result
    int32_t confirmed;   // files confirmed
    bool beforeTimeout;  // ended before the reply wait ran out
};

class StopAskingTest : public BatchSendTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAskingTest, Ends) {
    const StopCase& c = GetParam();
    auto files = makeFiles(c.sizes);
    std::string list;
    for (const BatchFile& f : files) list += (list.empty() ? "" : ",") + f.name;
    ASSERT_EQ(bkStartTx(0, list.c_str(), 0, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.replyTo(c.unit, c.reply);
    if (!c.later.empty()) rx.alsoAfter(c.unit, 1000, c.later);
    rx.start();
    EXPECT_EQ(run(rx, 100000, 10), c.code);
    EXPECT_EQ(bkGetParameter(0, BK_GET_FILES_DONE), c.confirmed);
    if (c.code == 0) {
        EXPECT_EQ(line->written(), expectedBatch('C', files, false));
        return;
    }
    // No CAN into a finished receiver: nothing at all follows the unit.
    EXPECT_EQ(line->transcript().find("<TXFLUSH>"), std::string::npos);
    EXPECT_EQ(static_cast<int>(rx.units.size()), c.unit + 1) << "nothing sent after it";
    EXPECT_EQ(record().fileHandle, 0);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(),
              "!COM1: Error -330 (Receiver stopped asking after a confirmed file) @ "
              "State=203");
    if (c.beforeTimeout) {
        EXPECT_NE(record().deadline, 0u);
        EXPECT_FALSE(clock.tick() > record().deadline) << "ended before the reply wait ran out";
    }
}

const std::string kAckThenText = std::string{kAck} + "## Total Size = 0x12c = 300 Bytes\r\n=> ";

INSTANTIATE_TEST_SUITE_P(
    Endings, StopAskingTest,
    ::testing::Values(
        // 300 bytes: packet 0, three data packets, EOT (unit 4).
        StopCase{"textAfterTheLastEot", {300}, 4, kAckThenText, "", -330, 1, true},
        StopCase{"silenceAfterTheLastEot", {300}, 4, std::string{kAck}, "", -330, 1, false},
        StopCase{"textWithCAfterTheLastEot",
                 {300},
                 4,
                 std::string{kAck} + "\r\nCRC ok\r\n=> ",
                 "",
                 -330,
                 1,
                 true},
        // Two files into a one-file receiver: the second packet 0 is unit 3.
        StopCase{"textAfterTheSecondPacketZero", {100, 100}, 3, kAckThenText, "", -330, 1, true},
        // A noise byte, then the real request a second later: no ending.
        StopCase{"noiseThenALateRequest", {300}, 4, std::string{kAck} + "x", "C", 0, 1, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(SendTest, UnreadableFileFailsWithMinus302) {
    ASSERT_EQ(bkStartTx(0, "/nonexistent-dir/none.bin", 0, 0), 1);
    EXPECT_EQ(bkDriver(0), 202);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -302);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 202);
    EXPECT_TRUE(line->written().empty());
    EXPECT_EQ(takeMessages(0).back(), "!COM1: Error -302 (Cannot open file) @ State=202");
}

// A name whose last component is empty would go out as the empty packet 0
// that ends a batch: the batch is refused with -302 before anything goes on
// the line (and before any file is opened), whichever element of the list it
// is. ("report:" is a legal file name on POSIX systems.)
TEST_F(SendTest, BatchNameWithoutLastComponentIsRefusedBeforeSending) {
    std::string dir = tempPath("names");
    std::filesystem::create_directories(dir);
    ASSERT_GT(bkSetString(0, ':', dir.c_str()), 1);
    writeTempFile("names/good.bin", "data");
    for (const char* list : {"report:", "good.bin,report:", "good.bin,sub/", "back\\,good.bin"}) {
        SCOPED_TRACE(list);
        ASSERT_EQ(bkStartTx(0, list, 1, 1), 1);
        EXPECT_EQ(bkDriver(0), 0);
        EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -302);
        EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 201);
        EXPECT_TRUE(line->written().empty());
        Texts texts = takeMessages(0);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().find("COM1: Name ends in ':', '/' or '\\', not sent: '"), 0u)
            << texts.front();
        EXPECT_EQ(texts.back(), "!COM1: Error -302 (Cannot open file) @ State=201");
    }
    std::filesystem::remove_all(dir);
}

// A directory prefix and name that do not fit the path are refused, not cut.
TEST_F(SendTest, PathTooLongFailsWithMinus302) {
    std::string dir = std::string(::testing::TempDir());
    ASSERT_GT(bkSetString(0, ':', dir.c_str()), 1);
    std::string name(300 - dir.size(), 'n');
    ASSERT_EQ(bkStartTx(0, name.c_str(), 0, 0), 1);
    bkDriver(0);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -302);
}

TEST_F(SendTest, DirectoryPrefixIsPutBeforeTheName) {
    std::string path = writeTempFile("prefixed.bin", "data");
    std::string dir = path.substr(0, path.find_last_of("/\\"));
    ASSERT_GT(bkSetString(0, ':', dir.c_str()), 1);
    ASSERT_EQ(bkStartTx(0, lastComponent(path).c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_EQ(line->written(), dataPackets('C', "data", false) + kEot);
}

// Sizes beyond 2^31 - 1 cannot be carried: such a file is refused with a
// text instead of being announced with a wrong size. 2^31 - 1 itself goes.
TEST_F(SendTest, FileTooLargeForTheSizeFields) {
    std::string big = writeTempFile("big.bin", "");
    std::filesystem::resize_file(big, 2147483648ULL);
    ASSERT_EQ(bkStartTx(0, big.c_str(), 1, 1), 1);
    bkDriver(0);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -302);
    EXPECT_EQ(record().fileHandle, 0);
    Texts failure = takeMessages(0);
    ASSERT_EQ(failure.size(), 4u);
    std::string refusal = "COM1: Cannot send '" + big + "': size does not fit 32 bits";
    EXPECT_EQ(failure[0], refusal.substr(0, 80))
        << "a long path is cut at the 80 characters of a slot";
    EXPECT_EQ(failure[3], "!COM1: Error -302 (Cannot open file) @ State=202");

    std::filesystem::resize_file(big, 2147483647ULL);
    ASSERT_EQ(bkStartTx(0, big.c_str(), 1, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.start();
    stepUntil(213);
    rx.poll();
    ASSERT_EQ(rx.units.size(), 1u);
    EXPECT_EQ(rx.units[0], headerPacket('C', lastComponent(big), sizeTextOf(big, 2147483647L)));
    EXPECT_EQ(bkAbort(0), 0);
}

TEST_F(SendTest, FileThatShrinksWhileSentFailsWithMinus306) {
    std::string path = writeTempFile("shrink.bin", makeContent(3000));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 1, 0), 1);
    line->feed("C");
    stepUntil(213);
    std::error_code shrinkError;
    std::filesystem::resize_file(path, 1500, shrinkError);
    if (shrinkError) {
        EXPECT_FALSE(testsupport::filesOpenForReadingCanBeResized()) << shrinkError.message();
        GTEST_SKIP() << "the sender's read handle keeps the file from being cut here";
    }
    line->feed(std::string{kAck});
    for (int i = 0; i < 10 && record().state != 0; ++i) bkDriver(0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -306);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 205);
    EXPECT_EQ(line->transcript().substr(line->transcript().size() - 12), "<TXFLUSH>\x18\x18\x18");
}

// PutBlock's result is examined: a block that was not queued fails the
// transfer with the serial library's code instead of counting as sent.
TEST_F(SendTest, PutBlockFailureEndsTheTransfer) {
    std::string path = writeTempFile("putblock.bin", makeContent(300));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    line->failNext(LineCall::PutBlock, -105);
    EXPECT_EQ(run(rx), -105);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 211);
    EXPECT_EQ(bkGetParameter(0, BK_GET_TX_BYTES), 0) << "nothing counted as sent";
    EXPECT_EQ(line->written(), std::string("\x01\x01\xFE", 3)) << "no CAN: no data went out";
    EXPECT_EQ(texts.front(), "PutBlock error -105");
    EXPECT_EQ(texts.back(), "!COM1: PLK Error -105 (Buffers) @ State=211");
}

TEST_F(SendTest, PutCharFailureEndsTheStepAtOnce) {
    std::string path = writeTempFile("putchar.bin", makeContent(300));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(209);
    line->failNext(LineCall::PutChar, -3);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -3);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 209);
    EXPECT_TRUE(line->written().empty()) << "no number or complement after the failed header";
}

// ---- The receiver's cancel in each wait ---------------------------------------

// Two CAN in a row end every wait of the sender with -309; a lone CAN is
// taken for noise where the sender waits for the startup character or the
// EOT's ACK.
struct CancelCase {
    const char* name;
    char ncg;
    bool batch;
    std::string startup;  // what the receiver sends first
    int unit;             // the unit whose reply is replaced (-1: none)
    std::string reply;
    int32_t code;
    int32_t errorState;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class ReceiverCancelTest : public SendTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ReceiverCancelTest, EndsTheWait) {
    const CancelCase& c = GetParam();
    std::string path = writeTempFile("cancel.bin", makeContent(300));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, c.batch ? 1 : 0), 1);
    ScriptedReceiver rx(*line, c.ncg, c.batch);
    if (c.unit >= 0) rx.replyTo(c.unit, c.reply);
    line->feed(c.startup);
    EXPECT_EQ(run(rx), c.code);
    if (c.code != 0) {
        EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), c.errorState);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "!COM1: Error -309 (Cancelled by other end) @ State=" +
                                    std::to_string(c.errorState));
    }
}

const std::string kCanCan{kCan, kCan};

INSTANTIATE_TEST_SUITE_P(
    Send, ReceiverCancelTest,
    ::testing::Values(
        CancelCase{"Startup", 'C', false, kCanCan, -1, "", -309, 203},
        CancelCase{"LoneCanAtStartupIsNoise", 'C', false, std::string{kCan, 'C'}, -1, "", 0, 0},
        CancelCase{"StartupAfterPacketZero", 'C', true, "C", 0, std::string{kAck} + kCanCan, -309,
                   203},
        CancelCase{"EotAck", 'C', false, "C", 3, kCanCan, -309, 207},
        CancelCase{"LoneCanAtEotIsNoise", 'C', false, "C", 3, std::string{kCan, kAck}, 0, 0},
        CancelCase{"StreamingData", 'G', false, "G", 0, kCanCan, -309, 213},
        CancelCase{"StreamingEot", 'G', false, "G", 3, kCanCan, -309, 207}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time limits ----------------------------------------------------------

TEST_F(SendTest, StartupWaitIgnoresNoiseAndTimesOut) {
    std::string path = writeTempFile("startup.bin", "x");
    for (int32_t seconds : {60, 5}) {
        if (seconds != 60) bkSetParameter(0, BK_SET_STARTUP_TIMEOUT, seconds);
        ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
        stepUntil(203);
        line->feed("xyz\x06");
        uint32_t start = clock.tick();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(bkDriver(0), 203);
        clock.set(start + static_cast<uint32_t>(seconds) * 1000);
        EXPECT_EQ(bkDriver(0), 203) << "the limit itself is still in time";
        clock.advance(1);
        EXPECT_EQ(bkDriver(0), 0);
        EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -304);
        EXPECT_EQ(
            takeMessages(0).back(),
            "!COM1: Error -304 (Expected startup character (NAK or 'C') not received) @ State")
            << "84 characters, cut at the slot's 80";
    }
}

TEST_F(SendTest, HoldBeforeTheFirstPacketsCheckBytes) {
    std::string path = writeTempFile("hold.bin", makeContent(200));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(212);
    uint32_t afterData = clock.tick();
    EXPECT_EQ(record().holdUntil, afterData + 250);
    clock.advance(249);
    std::size_t written = line->written().size();
    int sleeps = clock.zeroSleeps();
    EXPECT_EQ(bkDriver(0), 9999);
    EXPECT_EQ(line->written().size(), written) << "no check bytes during the hold";
    EXPECT_EQ(clock.zeroSleeps(), sleeps) << "a held call does not yield";
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 213);
    EXPECT_EQ(record().deadline, clock.tick() + 10000);
    // Packet 2 follows its data without a hold.
    line->feed(std::string{kAck});
    stepUntil(212);
    EXPECT_EQ(record().holdUntil, 0u);
    EXPECT_EQ(bkDriver(0), 213);
}

TEST_F(SendTest, CheckBytesMustFollowWithinTwoUnits) {
    std::string path = writeTempFile("late.bin", makeContent(200));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(212);
    clock.advance(2001);
    EXPECT_EQ(bkDriver(0), -313);
    EXPECT_EQ(bkGetParameter(0, BK_GET_ERROR_STATE), 212);
}

// With the defaults the reply deadline of the last packet (10 units) ends
// an unacknowledged EOT exchange after five EOTs; with a longer reply wait
// the ten EOT attempts run out first.
TEST_F(SendTest, UnacknowledgedEot) {
    struct Case {
        int32_t ackWaitFactor;
        int32_t code;
        int eots;
    };
    std::string path = writeTempFile("eot.bin", "data");
    for (Case c : {Case{10, -313, 5}, Case{100, -307, 10}}) {
        bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR, c.ackWaitFactor);
        ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
        line->takeWritten();
        line->feed("C");
        stepUntil(213);
        line->feed(std::string{kAck});
        stepUntil(207);
        int32_t result = 0;
        for (int i = 0; i < 100000; ++i) {
            clock.advance(1);
            result = bkDriver(0);
            if (result <= 0) break;
        }
        EXPECT_EQ(result, c.code == -313 ? -313 : 0);
        EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), c.code);
        std::string w = line->written();
        EXPECT_EQ(std::count(w.begin(), w.end(), kEot), c.eots) << c.ackWaitFactor;
    }
}

// A stalled sender (the process stopped, the machine busy) runs again past
// the deadline of its wait: the answer that came in time is waiting unread
// and is taken, not counted as missing. A character that does not answer is
// judged as ever, and characters that come later do not put the deadline off.
TEST_F(SendTest, AnswerWaitingAfterAStallIsJudgedBeforeTheDeadline) {
    struct Case {
        const char* name;
        int32_t waitState;
        std::string waiting;
        int32_t after;  // the state after the first call past the deadline
        int32_t code;   // the result once the send has ended (the ACKs go on)
    };
    std::string path = writeTempFile("stall.bin", makeContent(200));
    for (const Case& c : {Case{"ackOfAPacket", 213, std::string{kAck}, 214, 0},
                          Case{"ackOfTheEot", 207, std::string{kAck}, 0, 0},
                          Case{"noiseThenAck", 207, std::string("xy") + kAck, 207, 0},
                          Case{"answerThatIsNoAnswer", 213, "\xF0", 0, -310}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
        line->feed("C");
        stepUntil(213);
        if (c.waitState == 207) {
            line->feed(std::string{kAck});
            stepUntil(213);  // packet 2
            line->feed(std::string{kAck});
            stepUntil(207);
        }
        ASSERT_NE(record().deadline, 0u);
        line->feed(c.waiting);
        clock.set(record().deadline + 8000);
        EXPECT_EQ(bkDriver(0), c.after);
        line->takeWritten();
        ScriptedReceiver rx(*line, 'C', false);
        for (int i = 0; i < 1000 && record().state != 0; ++i) {
            clock.advance(1);
            bkDriver(0);
            rx.poll();
        }
        EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), c.code);
    }
    // Only the characters that waited when the deadline was found passed
    // are read: one that comes afterwards finds the wait over.
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(213);
    line->feed(std::string{kAck});
    stepUntil(213);
    line->feed(std::string{kAck});
    stepUntil(207);
    line->feed("x");
    clock.set(record().deadline + 8000);
    EXPECT_EQ(bkDriver(0), 207) << "the waiting character is read";
    line->feed(std::string{kAck});
    EXPECT_EQ(bkDriver(0), -313) << "a later one is not";
}

TEST_F(SendTest, EotAckedAfterARepeat) {
    std::string path = writeTempFile("eot2.bin", "data");
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(213);
    line->feed(std::string{kAck});
    stepUntil(207);
    line->takeWritten();
    uint32_t sent = clock.tick();
    line->feed("x");  // ignored
    clock.set(sent + 2000);
    EXPECT_EQ(bkDriver(0), 207);
    EXPECT_EQ(bkDriver(0), 207) << "2000 ms is still in time";
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 206);
    EXPECT_EQ(bkDriver(0), 207);
    EXPECT_EQ(line->written(), std::string{kEot});
    line->feed(std::string{kAck});
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), 0);
}

// On a slow line the EOT waits behind queued packet bytes; its repeat time
// counts from when the transmit queue has drained, not from when it was
// queued, so that no second EOT follows one the receiver is about to answer.
TEST_F(SendTest, EotRepeatTimeStartsOnceTheTransmitQueueHasDrained) {
    std::string path = writeTempFile("eot3.bin", "data");
    ASSERT_EQ(bkSetParameter(0, BK_SET_ACK_WAIT_FACTOR, 100),
              100);  // the reply deadline stays out of the way
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(213);
    line->feed(std::string{kAck});
    line->setTxQueReport(1029);
    stepUntil(207);
    line->takeWritten();
    for (int ms = 0; ms < 5000; ++ms) {
        clock.advance(1);
        ASSERT_EQ(bkDriver(0), 207) << "still queued after " << ms << " ms";
    }
    line->setTxQueReport(0);
    EXPECT_EQ(bkDriver(0), 207);
    clock.advance(2000);
    EXPECT_EQ(bkDriver(0), 207) << "2000 ms after the queue drained is still in time";
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 206);
    EXPECT_EQ(bkDriver(0), 207);
    EXPECT_EQ(line->written(), std::string{kEot});
}

// A send whose holds and deadlines span the 2^32 wrap of the tick behaves as
// anywhere else, and its reply deadline still expires at the right moment.
TEST_F(SendTest, LimitsAcrossTheTickWrap) {
    clock.set(0xFFFFFFFFu - 100);
    std::string content = makeContent(700);
    std::string path = writeTempFile("wrap.bin", content);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    ScriptedReceiver rx(*line, 'C', false);
    rx.start();
    EXPECT_EQ(run(rx), 0);
    EXPECT_LT(clock.tick(), 1000u) << "the clock wrapped during the send";
    EXPECT_EQ(line->written(), dataPackets('C', content, false) + kEot);

    clock.set(0xFFFFFFFFu - 3000);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    line->feed("C");
    stepUntil(213);
    uint32_t sent = clock.tick();
    clock.set(sent + 10000);  // past the wrap
    EXPECT_EQ(bkDriver(0), 213);
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 209) << "the unanswered packet goes again";
    EXPECT_EQ(bkAbort(0), 0);

    // The startup wait across the wrap.
    clock.set(0xFFFFFFFFu - 10);
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
    stepUntil(203);
    clock.advance(60000);
    EXPECT_EQ(bkDriver(0), 203);
    clock.advance(1);
    EXPECT_EQ(bkDriver(0), 0);
    EXPECT_EQ(bkGetParameter(0, BK_GET_RESULT), -304);
}

// A 'G' sender keeps at most one packet waiting in the transmit queue
// before it writes the next one.
TEST_F(SendTest, StreamingSenderWaitsForRoomInTheTransmitQueue) {
    std::string path = writeTempFile("pace.bin", makeContent(3000));
    ASSERT_EQ(bkStartTx(0, path.c_str(), 1, 0), 1);
    line->feed("G");
    stepUntil(213);
    stepUntil(209);
    line->setTxQueReport(1030);
    std::size_t written = line->written().size();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bkDriver(0), 209);
    EXPECT_EQ(line->written().size(), written);
    line->setTxQueReport(1029);
    EXPECT_EQ(bkDriver(0), 210);
}

// ---- Reports ----------------------------------------------------------------

TEST_F(SendTest, ReportsAtEachDebugLevel) {
    std::string path = writeTempFile("r.bin", "hello");
    std::string name = path;
    for (int32_t level : {0, 1, 2}) {
        bkDebug(level);
        ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 0), 1);
        ScriptedReceiver rx(*line, 'C', false);
        line->takeWritten();
        rx.start();
        texts.clear();
        ASSERT_EQ(run(rx), 0);
        std::string data = std::string("hello") + std::string(123, '\x1A');
        char crc[8];
        std::snprintf(crc, sizeof crc, "%x", referenceCrc(data));
        auto cut = [](std::string s) { return s.substr(0, 80); };
        Texts expected;
        if (level >= 1) {
            expected = {cut("COM1:bkStartTx:FileName='" + name + "' OneKflag=0 BatchFlag=0"),
                        cut("COM1: Opening '" + name + "'"),
                        cut("COM1:TX FileName='" + name + "' Size=5 ")};
            if (level >= 2) expected.push_back("COM1: [S=43H]");
            expected.push_back("COM1: Packet=1 Size=128");
            if (level >= 2) {
                expected.push_back("COM1: Data P1 = [68 65 6c 6c 6f ...]");
                expected.push_back("COM1: Packet=1 (0 ms)");
                expected.push_back("COM1: Sent Packet=1 Size=128 NCG=43H CRC=" + std::string(crc) +
                                   "H");
            }
            for (const char* t : {"COM1: Packet=1 ACKed", "COM1: 'File Close' returns 0",
                                  "COM1: EOT sent.", "COM1: EOT was ACKed", "COM1: Success!"}) {
                expected.emplace_back(t);
            }
        }
        EXPECT_EQ(texts, expected) << "level " << level;
    }
}

TEST_F(SendTest, BatchRestartReportAtLevelTwo) {
    bkDebug(2);
    std::string path = writeTempFile("b.bin", "x");
    ASSERT_EQ(bkStartTx(0, path.c_str(), 0, 1), 1);
    ScriptedReceiver rx(*line, 'C', true);
    rx.start();
    ASSERT_EQ(run(rx), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "COM1: 'Restart' after packet 0"), 1);
}

}  // namespace
}  // namespace bkttest
