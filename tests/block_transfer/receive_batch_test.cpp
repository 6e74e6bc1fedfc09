// SPDX-License-Identifier: MIT
// Receiving in batch mode: packet 0 names and sizes each file, files are cut
// to their announced size, EOT leads to the next file and an empty packet 0
// ends the batch. Names from the line never reach outside the directory.
#include <ostream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/file_info.h"
#include "platform/platform.h"
#include "tests/block_transfer/receive_fixture.h"

namespace rxtest {
namespace {

using BatchReceive = ReceiveTest;

std::string header(const std::string& name, const std::string& sizeText) {
    return name + std::string(1, '\0') + sizeText;
}

TEST_F(BatchReceive, PacketZeroCreatesTheLastComponentUnderTheDirectory) {
    bkDebug(1);
    EXPECT_EQ(start('C', true, nullptr), "C");
    takeMessages();
    EXPECT_EQ(deliver(headerPacket(header("C:\\docs/sub/report.txt", "1000"))),
              std::string(1, kAck) + "C");
    EXPECT_TRUE(fileExists("report.txt"));
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_FILE_SIZE), 1000);
    char name[80];
    EXPECT_EQ(bkGetFileName(kPort, name, sizeof name), 10);
    EXPECT_STREQ(name, "report.txt");
    auto messages = takeMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Packet 0 [C:\\docs/sub/report.txt]");
    EXPECT_EQ(messages.back(), "COM1: Creating 'report.txt'");
}

// The file holds the announced size, whatever the sender pads the last
// block with, and several files follow one another.
TEST_F(BatchReceive, FilesAreCutToTheirSizeAndTheBatchEndsAtAnEmptyPacketZero) {
    start('C', true, nullptr);
    std::string first = pattern(1000, 1);
    deliver(headerPacket(header("first.bin", "1000")));
    for (int n = 1; n <= 8; ++n) {
        std::string chunk = first.substr(static_cast<std::size_t>((n - 1) * 128), 128);
        ASSERT_EQ(deliver(packet(n, chunk, Check::Crc)), std::string(1, kAck));
    }
    // After EOT the receiver asks for the next file's packet 0.
    EXPECT_EQ(endWithEot(), std::string(1, kAck) + "C");
    EXPECT_EQ(state(), 302);
    EXPECT_EQ(fileText("first.bin"), first);

    std::string second = pattern(2048, 2);
    deliver(headerPacket(header("second.bin", "2048")));
    EXPECT_EQ(deliver(packet(1, second.substr(0, 1024), Check::Crc, 1024)), std::string(1, kAck));
    EXPECT_EQ(deliver(packet(2, second.substr(1024), Check::Crc, 1024)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(fileText("second.bin"), second);

    EXPECT_EQ(deliver(headerPacket("")), std::string(1, kAck));
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(result(), 0);
}

// The file counters: a file begins when its packet 0 has created it and is
// done at its acknowledged EOT; an EOT before any packet 0 ends no file.
TEST_F(BatchReceive, FileCountersFollowEachFile) {
    auto counters = [this] {
        return std::to_string(bkGetParameter(kPort, BK_GET_FILES_BEGUN)) + "/" +
               std::to_string(bkGetParameter(kPort, BK_GET_FILES_DONE));
    };
    start('C', true, nullptr);
    EXPECT_EQ(counters(), "0/0");
    endWithEot();
    EXPECT_EQ(counters(), "0/0") << "a stray EOT";
    deliver(headerPacket(header("one.bin", "3")));
    EXPECT_EQ(counters(), "1/0");
    deliver(packet(1, "abc", Check::Crc));
    EXPECT_EQ(counters(), "1/0");
    endWithEot();
    EXPECT_EQ(counters(), "1/1");
    deliver(headerPacket(header("two.bin", "0")));
    EXPECT_EQ(counters(), "2/1");
    endWithEot();
    EXPECT_EQ(counters(), "2/2");
    deliver(headerPacket(""));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(counters(), "2/2") << "the end of the batch is no file";
}

// What follows the name's zero byte: only the leading decimal digits are the
// size. A sender such as lrzsz's sb adds the modification time (octal), the
// mode and more after a blank. Without any size every byte is kept.
struct SizeCase {
    const char* name;
    std::string sizeText;
    std::size_t expectedLength;
};

// Cases print as their names in test listings.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchSizeText : public ReceiveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BatchSizeText, DecidesHowMuchOfTheDataIsKept) {
    const SizeCase& c = GetParam();
    start('C', true, nullptr);
    deliver(headerPacket(header("f.bin", c.sizeText)));
    std::string data = pattern(1024, 3);
    EXPECT_EQ(deliver(packet(1, data, Check::Crc, 1024)), std::string(1, kAck));
    endWithEot();
    deliver(headerPacket(""));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("f.bin"), data.substr(0, c.expectedLength));
}

INSTANTIATE_TEST_SUITE_P(
    Receive, BatchSizeText,
    ::testing::Values(SizeCase{"Plain", "700", 700},
                      SizeCase{"LrzszFields", "700 14467144733 100644 0 1 700", 700},
                      SizeCase{"LeadingZeros", "000700", 700}, SizeCase{"Zero", "0", 0},
                      SizeCase{"LargerThanSent", "5000", 1024}, SizeCase{"NoSize", "", 1024},
                      SizeCase{"NoDigits", " 700", 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchReceive, PacketZeroMayComeAsALongBlock) {
    start('C', true, nullptr);
    EXPECT_EQ(deliver(headerPacket(header("long.bin", "3"), 1024)), std::string(1, kAck) + "C");
    deliver(packet(1, "abc", Check::Crc));
    endWithEot();
    EXPECT_EQ(fileText("long.bin"), "abc");
}

// A block filled with name characters has no terminator and so no size: the
// name is the whole block and nothing past the block is read.
TEST_F(BatchReceive, PacketZeroWithoutTerminatorStaysWithinTheBlock) {
    start('C', true, nullptr);
    EXPECT_EQ(deliver(headerPacket(std::string(128, 'n'))), std::string(1, kAck) + "C");
    char name[200];
    EXPECT_EQ(bkGetFileName(kPort, name, sizeof name), 128);
    EXPECT_TRUE(fileExists(std::string(128, 'n')));
}

// Names are kept whole up to 255 bytes; a longer one is cut before its
// extension, never inside a UTF-8 character.
struct LongNameCase {
    const char* name;
    std::string sent;
    std::string kept;
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchLongNames : public ReceiveTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(BatchLongNames, AreKeptWithinTheFileSystemsLimit) {
    const LongNameCase& c = GetParam();
#ifdef _WIN32
    if ((dir_ / c.kept).string().size() > 259) GTEST_SKIP() << "a path beyond MAX_PATH";
#endif
    start('C', true, nullptr);
    EXPECT_EQ(deliver(headerPacket(header(c.sent, "3"), 1024)), std::string(1, kAck) + "C");
    deliver(packet(1, "abc", Check::Crc));
    endWithEot();
    EXPECT_EQ(fileText(c.kept), "abc");
    char name[1024];
    EXPECT_EQ(bkGetFileName(kPort, name, sizeof name), static_cast<int32_t>(c.kept.size()));
}

const std::string kUmlaut = "\xC3\xBC";  // one character, two bytes

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Receive, BatchLongNames,
    ::testing::Values(
        LongNameCase{"Of87Characters", std::string(83, 'a') + ".bin",
                     std::string(83, 'a') + ".bin"},
        LongNameCase{"Of255Bytes", std::string(251, 'b') + ".bin", std::string(251, 'b') + ".bin"},
        LongNameCase{"Of300BytesKeepsItsExtension", std::string(296, 'c') + ".bin",
                     std::string(251, 'c') + ".bin"},
        LongNameCase{"CutNeverSplitsACharacter", "dd" + repeated(kUmlaut, 130) + ".txt",
                     "dd" + repeated(kUmlaut, 124) + ".txt"},
        LongNameCase{"NoExtension", std::string(400, 'e'), std::string(255, 'e')}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A whole file takes the modification time and mode its packet 0 told: the
// permissions under the umask, without set-ID or sticky bits and always
// readable and writable by us; a file that did not arrive whole keeps its own.
struct DetailsCase {
    const char* name;
    std::string fields;  // after the size
    bool whole;
    int64_t modified;      // expected; -1: the time of writing
    unsigned permissions;  // expected, with a umask of 022
};

void PrintTo(const DetailsCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchFileDetails : public ReceiveTest, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(BatchFileDetails, AreAppliedToTheWholeFile) {
    const DetailsCase& c = GetParam();
    mode_t before = umask(022);
    start('C', true, nullptr);
    deliver(headerPacket(header("d.bin", "3" + c.fields)));
    deliver(packet(1, "abc", Check::Crc));
    if (c.whole) {
        endWithEot();
    } else {
        bkAbort(kPort);
    }
    umask(before);
    platform::FileInfo info{};
    ASSERT_TRUE(platform::fileInfo((dir_ / "d.bin").string().c_str(), info));
    if (c.modified >= 0) {
        EXPECT_EQ(info.modified, c.modified);
    } else {
        EXPECT_GT(info.modified, 1000000000) << "the time of writing";
    }
    EXPECT_EQ(info.mode & 07777, c.permissions);
}

INSTANTIATE_TEST_SUITE_P(
    Receive, BatchFileDetails,
    ::testing::Values(DetailsCase{"TimeAndMode", " 14467144733 100640", true, 014467144733, 0640},
                      DetailsCase{"UmaskTakesGroupAndOtherWrite", " 1 100777", true, 1, 0755},
                      DetailsCase{"NoSetIdOrSticky", " 1 107755", true, 1, 0755},
                      DetailsCase{"AlwaysOursToReadAndWrite", " 1 100044", true, 1, 0644},
                      DetailsCase{"TimeOnly", " 2", true, 2, 0644},
                      DetailsCase{"NotARegularFileKeepsItsMode", " 3 040700", true, 3, 0644},
                      DetailsCase{"MalformedTime", " 12x 100600", true, -1, 0644},
                      DetailsCase{"IncompleteFileKeepsItsOwn", " 4 100600", false, -1, 0644}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// The sender missed the ACK of packet 0 and sends it again: it is
// acknowledged, followed by a new startup character since the sender then
// waits for one, and the file is neither created again nor emptied.
TEST_F(BatchReceive, RepeatedPacketZeroIsAcknowledgedWithoutCreatingTheFileAgain) {
    bkDebug(1);
    start('C', true, nullptr);
    std::string p0 = headerPacket(header("again.bin", "200"));
    EXPECT_EQ(deliver(p0), std::string(1, kAck) + "C");
    EXPECT_EQ(deliver(p0), std::string(1, kAck) + "C");
    int creations = 0, repeats = 0;
    for (const std::string& m : takeMessages()) {
        creations += m == "COM1: Creating 'again.bin'";
        repeats += m == "COM1: Packet=0 repeated, not stored";
    }
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(repeats, 1);
    std::string data = pattern(200, 1);
    EXPECT_EQ(deliver(packet(1, data.substr(0, 128), Check::Crc)), std::string(1, kAck));
    EXPECT_EQ(deliver(packet(2, data.substr(128), Check::Crc)), std::string(1, kAck));
    endWithEot();
    EXPECT_EQ(fileText("again.bin"), data);
}

TEST_F(BatchReceive, PacketZeroInTheMiddleOfAFileIsOutOfSequence) {
    start('C', true, nullptr);
    std::string p0 = headerPacket(header("mid.bin", "300"));
    deliver(p0);
    std::string one = pattern(128, 1);
    deliver(packet(1, one, Check::Crc));
    deliver(packet(2, pattern(128, 2), Check::Crc));
    EXPECT_EQ(deliver(p0), "");
    EXPECT_EQ(result(), -312);
    EXPECT_EQ(fileText("mid.bin"), one + pattern(128, 2));
}

TEST_F(BatchReceive, DataPacketWherePacketZeroIsDueFails) {
    start('C', true, nullptr);
    deliver(packet(1, pattern(128), Check::Crc));
    EXPECT_EQ(result(), -312);
    EXPECT_TRUE(entriesUnderRoot() == std::vector<std::string>{"in"});
}

// Names that would create or replace something other than a plain file in
// the directory are refused before anything is created.
struct NameCase {
    const char* name;
    std::string text;
};

// Cases print as their names in test listings.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchUnsafeNames : public ReceiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BatchUnsafeNames, AreRefusedAndNothingIsCreated) {
    start('C', true, nullptr);
    EXPECT_EQ(deliver(headerPacket(header(GetParam().text, "10"))), "");
    EXPECT_EQ(result(), -302);
    EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 306);
    EXPECT_EQ(entriesUnderRoot(), std::vector<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(
    Receive, BatchUnsafeNames,
    ::testing::Values(NameCase{"TrailingSlash", "dir/"}, NameCase{"TrailingBackslash", "dir\\"},
                      NameCase{"TrailingColon", "C:"}, NameCase{"Dot", "."},
                      NameCase{"DotDot", ".."}, NameCase{"PathToDotDot", "a/b/.."},
                      NameCase{"ControlCharacter", "bad\x01name"}, NameCase{"Tab", "tab\tname"},
                      NameCase{"NewLine", "line\n"}, NameCase{"Delete", "del\x7f"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the platform opens names such as NUL or COM1 as devices, packet 0
// naming one is refused as unsafe (the data would go to the device and the
// transfer report success); elsewhere it is an ordinary file.
class BatchDeviceNames : public ReceiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BatchDeviceNames, AreRefusedWhereTheyOpenDevices) {
    start('C', true, nullptr);
    std::string replies = deliver(headerPacket(header(GetParam().text, "10")));
    if (platform::deviceNamesReserved()) {
        EXPECT_EQ(replies, "");
        EXPECT_EQ(result(), -302);
        EXPECT_EQ(bkGetParameter(kPort, BK_GET_ERROR_STATE), 306);
        EXPECT_EQ(entriesUnderRoot(), std::vector<std::string>{"in"});
    } else {
        EXPECT_EQ(replies, std::string(1, kAck) + "C");
        const std::string& text = GetParam().text;
        EXPECT_TRUE(fileExists(text.substr(text.find_last_of('/') + 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(Receive, BatchDeviceNames,
                         ::testing::Values(NameCase{"Nul", "NUL"}, NameCase{"ConLower", "con"},
                                           NameCase{"PrnExtension", "PRN.txt"},
                                           NameCase{"AuxTrailingDot", "AUX."},
                                           NameCase{"Com1TrailingBlank", "COM1 "},
                                           NameCase{"Com9InAPath", "dir/COM9.log"},
                                           NameCase{"Lpt1", "lpt1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchReceive, NamesClimbingOutAreCutToTheirLastComponent) {
    start('C', true, nullptr);
    deliver(headerPacket(header("../../escaped.txt", "0")));
    EXPECT_EQ(entriesUnderRoot(), (std::vector<std::string>{"in", "in/escaped.txt"}));
}

// Sizes that do not fit the 32-bit size field are refused before the file
// is created; the largest one that fits is taken.
struct LargeSizeCase {
    const char* name;
    std::string sizeText;
    bool accepted;
};

// Cases print as their names in test listings.
void PrintTo(const LargeSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchLargeSizes : public ReceiveTest, public ::testing::WithParamInterface<LargeSizeCase> {};

TEST_P(BatchLargeSizes, AreTakenOnlyWhileTheyFit) {
    const LargeSizeCase& c = GetParam();
    start('C', true, nullptr);
    deliver(headerPacket(header("big.bin", c.sizeText)));
    if (c.accepted) {
        EXPECT_EQ(state(), 302);
        EXPECT_EQ(bkGetParameter(kPort, BK_GET_FILE_SIZE), 2147483647);
        EXPECT_TRUE(fileExists("big.bin"));
    } else {
        EXPECT_EQ(result(), -302);
        EXPECT_FALSE(fileExists("big.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Receive, BatchLargeSizes,
                         ::testing::Values(LargeSizeCase{"Largest", "2147483647", true},
                                           LargeSizeCase{"OneMore", "2147483648", false},
                                           LargeSizeCase{"FourGiB", "4294967296 0 100644", false},
                                           LargeSizeCase{"Huge", std::string(40, '9'), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchReceive, EmptyFileGoesStraightFromPacketZeroToEot) {
    start('C', true, nullptr);
    deliver(headerPacket(header("empty.bin", "0")));
    EXPECT_EQ(endWithEot(), std::string(1, kAck) + "C");
    EXPECT_TRUE(fileExists("empty.bin"));
    EXPECT_EQ(fileText("empty.bin"), "");
}

// Once the announced size has been written an EOT can only be the end of the
// file: it is acknowledged at once. Before that it may be the number byte of
// a packet whose header was lost, and the receiver waits for a quiet line.
struct EotTimingCase {
    const char* name;
    const char* sizeText;
    std::size_t bytesSent;
    bool atOnce;
};

class BatchEotTiming : public BatchReceive, public ::testing::WithParamInterface<EotTimingCase> {};

TEST_P(BatchEotTiming, EotIsAcknowledgedAtOnceOnlyWhenTheAnnouncedSizeHasArrived) {
    const EotTimingCase& c = GetParam();
    start('C', true, nullptr);
    deliver(headerPacket(header("t.bin", c.sizeText)));
    std::string data = pattern(c.bytesSent, 5);
    for (std::size_t at = 0, n = 1; at < data.size(); at += 128, ++n) {
        ASSERT_EQ(deliver(packet(static_cast<int>(n), data.substr(at, 128), Check::Crc)),
                  std::string(1, kAck));
    }
    line().feed(std::string(1, kEot));
    pump();  // no time passes
    EXPECT_EQ(line().takeWritten(), c.atOnce ? std::string(1, kAck) + "C" : "");
    runFor(200);
    EXPECT_EQ(state(), 302);
    EXPECT_EQ(result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Receive, BatchEotTiming,
                         ::testing::Values(EotTimingCase{"WholeSize", "300", 300, true},
                                           EotTimingCase{"EmptyFile", "0", 0, true},
                                           EotTimingCase{"SizeNotReached", "1000", 256, false},
                                           EotTimingCase{"NoSizeAnnounced", "", 256, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An EOT before any packet 0 (a repeat of one whose ACK the sender missed)
// closes nothing and starts the wait for the next file.
TEST_F(BatchReceive, EotBeforePacketZeroStartsTheWaitForTheNextFile) {
    start('C', true, nullptr);
    EXPECT_EQ(endWithEot(), std::string(1, kAck) + "C");
    EXPECT_EQ(state(), 302);
    EXPECT_EQ(entriesUnderRoot(), std::vector<std::string>{"in"});
}

// A sender whose EOT left late repeats it after the receiver has already
// acknowledged the first one; packet 0 of the next file follows at once. The
// repeat is acknowledged again and the next file arrives whole.
TEST_F(BatchReceive, RepeatedEotFollowedAtOnceByTheNextPacketZero) {
    for (char ncg : {'C', 'G'}) {
        SCOPED_TRACE(ncg);
        start(ncg, true, nullptr);
        std::string first = pattern(128, 1);
        deliver(headerPacket(header("first.bin", "128")));
        deliver(packet(1, first, Check::Crc));
        EXPECT_EQ(endWithEot(), std::string(1, kAck) + ncg);

        std::string second = pattern(100, 2);
        line().feed(std::string(1, kEot) + headerPacket(header("second.bin", "100")));
        pump();  // no time passes: packet 0 is right behind the repeated EOT
        std::string replies = line().takeWritten();
        EXPECT_EQ(replies.substr(0, 2), std::string(1, kAck) + ncg);
        deliver(packet(1, second, Check::Crc));
        endWithEot();
        EXPECT_EQ(deliver(headerPacket("")), std::string(1, kAck));
        EXPECT_EQ(result(), 0);
        EXPECT_EQ(fileText("first.bin"), first);
        EXPECT_EQ(fileText("second.bin"), second);
        std::filesystem::remove(dir_ / "first.bin");
        std::filesystem::remove(dir_ / "second.bin");
    }
}

// The empty packet 0 that ends the batch is acknowledged even in 'G' mode.
TEST_F(BatchReceive, StreamingBatchAcknowledgesOnlyEotAndTheEndOfBatch) {
    EXPECT_EQ(start('G', true, nullptr), "G");
    EXPECT_EQ(deliver(headerPacket(header("g.bin", "300"))), "G");
    std::string data = pattern(300, 4);
    EXPECT_EQ(deliver(packet(1, data.substr(0, 128), Check::Crc)), "");
    EXPECT_EQ(deliver(packet(2, data.substr(128, 128), Check::Crc)), "");
    EXPECT_EQ(deliver(packet(3, data.substr(256), Check::Crc)), "");
    EXPECT_EQ(endWithEot(), std::string(1, kAck) + "G");
    EXPECT_EQ(deliver(headerPacket("")), std::string(1, kAck));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("g.bin"), data);
}

// A sender that stops between files (lrzsz's sb loses its end-of-batch
// packet this way) has delivered everything it announced: once the character
// wait after the EOT has passed, the batch ends with success and says so. A
// sender that stops inside a file still fails the receive.
TEST_F(BatchReceive, SenderStoppingBetweenFilesEndsTheBatchWithSuccess) {
    start('G', true, nullptr);
    std::string data = pattern(300, 3);
    deliver(headerPacket(header("a.bin", "300")));
    deliver(packet(1, data.substr(0, 128), Check::Crc));
    deliver(packet(2, data.substr(128, 128), Check::Crc));
    deliver(packet(3, data.substr(256), Check::Crc));
    endWithEot();
    takeMessages();
    runFor(4800);
    EXPECT_EQ(state(), 302);
    EXPECT_EQ(runFor(200), 0);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(fileText("a.bin"), data);
    EXPECT_TRUE(hasMessage("COM1: No end-of-batch packet; every announced file arrived"));
}

TEST_F(BatchReceive, SenderStoppingInsideAFileStillFails) {
    start('G', true, nullptr);
    deliver(headerPacket(header("a.bin", "0")));
    endWithEot();
    deliver(headerPacket(header("b.bin", "300")));
    deliver(packet(1, pattern(128), Check::Crc));
    EXPECT_EQ(runFor(3000), -313);
    EXPECT_EQ(result(), -313);
}

}  // namespace
}  // namespace rxtest
