// SPDX-License-Identifier: MIT
// What a new user trips over, each seen the way the user sees it: the peer
// played by hand on a pty pair, or both ends in the tool over its virtual
// cable.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/line_packets.h"
#include "tests/support/pty_link.h"

namespace {

using clitest::readFile;
using clitest::runTool;

using testsupport::kAck;
using testsupport::kCan;
using testsupport::kEot;

// A 128-byte packet with CRC-16, padded with zero bytes.
std::string packet(unsigned number, const std::string& data) {
    // The full packet on the line is 133 bytes: three header bytes, 128 of data and two of CRC.
    // The zero padding matters for packet 0, where it also ends the text after the name and size.
    return testsupport::packet(static_cast<int>(number), data, testsupport::Check::Crc, 128, '\0');
}

// Reads at the peer end until count bytes came (or seconds passed).
std::string readCount(clitest::PtyLink& link, size_t count, double seconds) {
    std::string got;
    // Each round asks for 0.05 s of input, so 5 seconds means at most 100 rounds. On time-out the
    // result is simply shorter than count, and it can be longer if the last read brought more, so
    // the caller has to check the size itself.
    for (int i = 0; i < seconds * 20 && got.size() < count; ++i) got += link.readPeer(0.05);
    return got;
}

// Only the receiver's answer to the EOT confirms that it kept the data (one
// killed at that moment may not have): "delivered, not confirmed", status 7.
TEST(NewUser, AnXmodemSendWhoseEotIsNotAnsweredIsDeliveredNotConfirmed) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    // 200 bytes fill one packet of 128 and leave 72 for a second, padded one. This is why the loop
    // below acknowledges two packets.
    clitest::writeFile(dir / "x.bin", clitest::sampleBytes(200, 1));
    clitest::Child tool({clitest::toolPath(), "send", "-p", "xmodem-crc", "--device",
                         link.toolEnd(), "--time-unit", "100", "--quiet", dir / "x.bin"});
    // In XMODEM the receiver speaks first: the C asks for packets with CRC-16, and the sender
    // waits for it.
    link.writePeer("C");
    for (int i = 0; i < 2; ++i) {
        // The sender holds the next packet back until it has an ACK, so exactly 133 bytes must be
        // there: 3 of header, 128 of data and 2 of CRC. An ACK sent before the whole packet was
        // read would let two packets run together.
        ASSERT_EQ(readCount(link, 133, 5).size(), 133u) << "packet " << i + 1;
        link.writePeer(std::string(1, kAck));
    }
    // Like rx that flushed its tty at exit: the EOT gets no answer.
    EXPECT_EQ(link.readPeer(5, std::string(1, kEot)), std::string(1, kEot));
    // The peer writes nothing after the second ACK, so the tool has to give up on the EOT by
    // itself.
    ASSERT_TRUE(tool.wait(30)) << tool.err();
    EXPECT_EQ(tool.status(), 7) << tool.err();
    EXPECT_NE(tool.err().find("x.bin delivered, not confirmed: every data packet was acknowledged "
                              "but the receiver never acknowledged the end of the file (EOT)"),
              std::string::npos)
        << tool.err();
    // 0x18 is the CAN control byte. It must not turn up raw in text meant for the user's terminal.
    EXPECT_EQ(tool.err().find('\x18'), std::string::npos);
}

// A YMODEM sender that stops between files, without the batch's empty packet
// 0: every file it began arrived, so the receive succeeds, and says so even
// with -q.
TEST(NewUser, AYmodemReceiveWhoseSenderStopsBetweenFilesSaysSo) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::Child tool({clitest::toolPath(), "receive", "--device", link.toolEnd(), "--dir",
                         dir.path(), "--time-unit", "100", "-q"});
    ASSERT_NE(link.readPeer(5, "C").find('C'), std::string::npos);
    // The length is given because a string built from the bare literal would stop at the zero
    // byte: 5 for f.bin, 1 for the zero, 1 for the digit make 7. The literal is split because \0
    // followed directly by 5 would be read as one octal escape.
    link.writePeer(packet(0, std::string("f.bin\0"
                                         "5",
                                         7)));
    // The receiver acknowledges packet 0 and then asks for the data with another C. Searching for
    // the C lets the ACK stand before it.
    ASSERT_NE(link.readPeer(5, "C").find('C'), std::string::npos);
    link.writePeer(packet(1, "hello"));
    // Compared for equality, unlike the reads around it: a data packet is answered by a lone ACK.
    EXPECT_EQ(link.readPeer(5, std::string(1, kAck)), std::string(1, kAck));
    link.writePeer(std::string(1, kEot));
    // The ACK is searched for, since the receiver may already have added the C that asks for the
    // next file's packet 0. That packet never comes: the peer stays silent from here on, and the
    // tool has to end the wait itself.
    EXPECT_NE(link.readPeer(5, std::string(1, kAck)).find(kAck), std::string::npos);
    ASSERT_TRUE(tool.wait(30)) << tool.err();
    EXPECT_EQ(tool.status(), 0) << tool.err();
    // Packet 1 carried 128 bytes, five of text and 123 zeros. The size 5 from packet 0 is what
    // cuts the padding off.
    EXPECT_EQ(readFile(dir / "f.bin"), "hello");
    EXPECT_NE(tool.err().find("note: the sender did not end the batch; every file it began arrived "
                              "complete"),
              std::string::npos)
        << tool.err();
}

// Packet 0 with a name that cannot be kept here, or a size this receiver
// cannot take: the tool says what is wrong with it, not that the directory
// failed, and cancels the sender.
struct RefusedHeaderCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string header;  // packet 0's name, a zero byte and the size
    // A piece of the message looked for on stderr, not the whole message.
    const char* says;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of the
// struct. Without it a failing test would print the raw bytes of the case.
void PrintTo(const RefusedHeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedHeader : public ::testing::TestWithParam<RefusedHeaderCase> {};

TEST_P(RefusedHeader, IsRefusedInWords) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    clitest::Child tool(
        {clitest::toolPath(), "receive", "--device", link.toolEnd(), "--dir", dir.path(), "-q"});
    ASSERT_NE(link.readPeer(5, "C").find('C'), std::string::npos);
    link.writePeer(packet(0, GetParam().header));
    // Reads up to two CANs in a row, the sequence that cancels an XMODEM or YMODEM transfer; a
    // single CAN could be line noise. Other bytes may come before them, so the check at the end
    // searches the answer.
    std::string answer = link.readPeer(5, std::string(2, kCan));
    ASSERT_TRUE(tool.wait(20)) << tool.err();
    EXPECT_EQ(tool.status(), 4) << tool.err();
    EXPECT_NE(tool.err().find(GetParam().says), std::string::npos) << tool.err();
    // This wording would blame the directory for a fault that lies in the sender's header.
    EXPECT_EQ(tool.err().find("cannot create the file in"), std::string::npos) << tool.err();
    EXPECT_NE(answer.find(std::string(2, kCan)), std::string::npos) << "the sender is told";
}

// Each header is a name, a zero byte and a decimal size, with the length passed by hand so that
// the zero stays inside: for the first case 8 + 1 + 1 = 10. The names a/ and a: leave nothing
// after the last separator, hence "it is empty". The bytes E2 80 AE are U+202E in UTF-8, which
// reverses the displayed text after it. 2147483648 is 2 to the power of 31, exactly 2 GiB and one
// more than a signed 32-bit number holds.
INSTANTIATE_TEST_SUITE_P(NewUser, RefusedHeader,
                         ::testing::Values(
                             RefusedHeaderCase{
                                 "ControlCharacter",
                                 std::string("bad\nname\0"
                                             "5",
                                             10),
                                 "the sender's file name \"bad<LF>name\" was refused: it holds a "
                                 "control character (0x0A)"},
                             RefusedHeaderCase{"Dot",
                                               std::string(".\0"
                                                           "5",
                                                           3),
                                               "'.' names a directory"},
                             RefusedHeaderCase{"DotDot",
                                               std::string("..\0"
                                                           "5",
                                                           4),
                                               "'..' names a directory"},
                             RefusedHeaderCase{"EndsInSlash",
                                               std::string("a/\0"
                                                           "5",
                                                           4),
                                               "it is empty"},
                             RefusedHeaderCase{"EndsInColon",
                                               std::string("a:\0"
                                                           "5",
                                                           4),
                                               "it is empty"},
                             RefusedHeaderCase{"RightToLeftOverride",
                                               std::string("x\xE2\x80\xAE"
                                                           "txt.exe\0"
                                                           "5",
                                                           14),
                                               "U+202E"},
                             RefusedHeaderCase{"TwoGigabytes",
                                               std::string("big.bin\0"
                                                           "2147483648",
                                                           18),
                                               "2 GiB or more"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EarlyEndCase {
    const char* name;
    // Passed to -p as it stands. It also decides whether a file name is given and which byte the
    // receiver is expected to send first.
    const char* protocol;
    int signal;  // 0: the startup time-out ends it
};

class ReceiveEndingBeforeData : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(ReceiveEndingBeforeData, LeavesNoEmptyPartFile) {
    REQUIRE_PEER("socat");
    const EarlyEndCase& c = GetParam();
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    // The pty link is set up with dir itself, so the received file gets a directory of its own
    // that can be checked for being completely empty.
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    std::vector<std::string> argv = {clitest::toolPath(),
                                     "receive",
                                     "--device",
                                     link.toolEnd(),
                                     "-p",
                                     c.protocol,
                                     "--dir",
                                     dir / "out",
                                     "--quiet",
                                     "--startup-timeout",
                                     "1"};
    // XMODEM carries no file name, so the user has to give one. YMODEM takes it from packet 0.
    if (std::string(c.protocol) != "ymodem") argv.push_back("copy.bin");
    clitest::Child tool(argv);
    // Waits for the receiver's first request, so that a signal hits a receive already under way.
    // Plain xmodem asks for checksums with NAK (0x15), while xmodem-crc and ymodem ask with C.
    link.readPeer(5, std::string(1, std::string(c.protocol) == "xmodem" ? 0x15 : 'C'));
    if (c.signal != 0) tool.signal(c.signal);
    ASSERT_TRUE(tool.wait(20));
    // A signal gives 128 plus its number, as shells report it: 128 + 2 = 130 for SIGINT. The
    // time-out case ends with 6.
    EXPECT_EQ(tool.status(), c.signal != 0 ? 128 + c.signal : 6) << tool.err();
    // The -A makes ls list names that begin with a dot too, so a hidden temporary file would also
    // fail the test.
    EXPECT_EQ(clitest::run({"ls", "-A", dir / "out"}, 5).out, "") << "nothing left behind";
    EXPECT_EQ(tool.err().find(".part"), std::string::npos) << tool.err();
}

INSTANTIATE_TEST_SUITE_P(Ends, ReceiveEndingBeforeData,
                         ::testing::Values(EarlyEndCase{"xmodem_timeout", "xmodem", 0},
                                           EarlyEndCase{"xmodem_ctrl_c", "xmodem-crc", SIGINT},
                                           EarlyEndCase{"ymodem_ctrl_c", "ymodem", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewUser, ATextCaptureThatCaughtNothingLeavesNoFile) {
    REQUIRE_PEER("socat");
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    for (int run = 0; run < 2; ++run) {  // the second run is not blocked by the first
        // The peer end is open but writes nothing, so the capture ends when its first wait runs
        // out.
        clitest::RunResult r = runTool({"text-capture", "--device", link.toolEnd(), "--first-wait",
                                        "1", "--quiet", dir / "c.txt"},
                                       20);
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_NE(r.err.find("no file was left"), std::string::npos) << r.err;
        EXPECT_FALSE(clitest::fileExists(dir / "c.txt"));
    }
}

// text-capture --overwrite keeps the old file whole until the capture ends,
// and replaces it only with something caught.
struct CaptureOverCase {
    const char* name;
    // Also steers the test: when it is empty, the write and the check in the middle of the capture
    // are skipped.
    std::string sent;  // by the peer once the capture waits; empty: nothing
    int status;
    const char* finalContent;
    const char* said;  // on stderr
};

void PrintTo(const CaptureOverCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureOverAFile : public ::testing::TestWithParam<CaptureOverCase> {};

TEST_P(CaptureOverAFile, ReplacesItOnlyAtTheEndWithWhatCame) {
    REQUIRE_PEER("socat");
    const CaptureOverCase& c = GetParam();
    clitest::TempDir dir;
    clitest::PtyLink link(dir.path());
    ASSERT_TRUE(link.ok());
    const std::string old = "yesterday's log\n";
    clitest::writeFile(dir / "log.txt", old);
    // Runs without --quiet, because the loop below watches stderr for the message that the capture
    // is waiting.
    clitest::Child tool({clitest::toolPath(), "text-capture", "--device", link.toolEnd(),
                         "--first-wait", "1", "--quiet-time", "1", "--overwrite", dir / "log.txt"});
    // The capture discards what came before it started: send once it waits.
    for (int i = 0; i < 500 && tool.err().find("waiting for the first") == std::string::npos; ++i)
        clitest::run({"sleep", "0.01"}, 5);
    EXPECT_EQ(readFile(dir / "log.txt"), old) << "the old file stays while the capture waits";
    if (!c.sent.empty()) {
        link.writePeer(c.sent);
        // Long enough for the text to reach the tool, yet well inside the quiet time of 1 that
        // ends the capture, so the next check falls while the capture is still open.
        clitest::run({"sleep", "0.3"}, 5);
        EXPECT_EQ(readFile(dir / "log.txt"), old) << "and while text is still coming";
    }
    ASSERT_TRUE(tool.wait(20));
    EXPECT_EQ(tool.status(), c.status) << tool.err();
    EXPECT_EQ(readFile(dir / "log.txt"), c.finalContent);
    EXPECT_NE(tool.err().find(c.said), std::string::npos) << tool.err();
    // The directory also holds log.txt, so it cannot be expected empty. The listing is searched
    // for the temporary file's name part instead.
    EXPECT_EQ(clitest::run({"ls", "-A", dir.path()}, 5).out.find(".serialxfer"), std::string::npos)
        << "nothing left behind";
}

// The first case sends nothing and ends with status 6 and the old text. The second sends three
// bytes, ends with 0 and leaves just those three, with nothing of the old log before or after
// them.
INSTANTIATE_TEST_SUITE_P(NewUser, CaptureOverAFile,
                         ::testing::Values(CaptureOverCase{"NothingCameKeepsTheOldFile", "", 6,
                                                           "yesterday's log\n",
                                                           "log.txt was left as it was"},
                                           CaptureOverCase{"TextThenSilenceReplacesItAtTheEnd",
                                                           "abc", 0, "abc", "captured 3 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewUser, OverwriteOntoADirectorySaysWhereTheDataAre) {
    clitest::TempDir dir;
    // A directory stands where the received file should go. Not even --overwrite can put a file in
    // its place, so the save fails after all the data have arrived.
    ASSERT_EQ(clitest::run({"mkdir", "-p", dir / "out/a.bin"}, 5).status, 0);
    std::string data = clitest::sampleBytes(3000, 2);
    clitest::writeFile(dir / "a.bin", data);
    clitest::RunResult r = runTool({"send", "--loopback", "--baud", "0", "--dir", dir / "out",
                                    "--overwrite", "--quiet", dir / "a.bin"},
                                   30);
    EXPECT_EQ(r.status, 4) << r.err;
    // The / of dir binds tighter than +, so each path is joined first and then added to the text.
    EXPECT_NE(r.err.find("cannot save " + dir / "out/a.bin" +
                         ": Is a directory; the complete "
                         "file is kept as " +
                         dir / "out/a.bin.part"),
              std::string::npos)
        << r.err;
    // Compared inside EXPECT_TRUE so that a failure does not print 3000 bytes of binary data
    // twice.
    EXPECT_TRUE(readFile(dir / "out/a.bin.part") == data);
}

class SavedPaths : public ::testing::TestWithParam<const char*> {};

TEST_P(SavedPaths, ArePrintedAbsoluteWhateverTheProtocol) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "p.bin", "payload");
    // The tool runs inside dir and is given the relative paths out and p.bin. An absolute path in
    // its output therefore cannot be an argument echoed back.
    clitest::ChildOptions inDir;
    inDir.workDir = dir.path();
    std::vector<std::string> args = {"receive",  "--loopback", "--baud", "0",
                                     "-p",       GetParam(),   "--dir",  "out",
                                     "--source", "p.bin",      "--quiet"};
    if (std::string(GetParam()).find("ymodem") == std::string::npos) args.push_back("got.bin");
    clitest::RunResult r = runTool(args, 30, inDir);
    ASSERT_EQ(r.status, 0) << r.err;
    // With ymodem the last argument is still --quiet, and the file keeps the source's name p.bin.
    // With xmodem-crc it is the got.bin added above.
    std::string name = args.back() == "got.bin" ? "got.bin" : "p.bin";
    // The whole of stdout is compared, so the path and one newline must be all that is printed and
    // a script can use it directly.
    EXPECT_EQ(r.out, dir / ("out/" + name) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Protocols, SavedPaths, ::testing::Values("ymodem", "xmodem-crc"),
                         [](const auto& info) {
                             // GoogleTest does not accept the hyphen of xmodem-crc in a test name,
                             // so that case is called xmodem.
                             return std::string(info.param) == "ymodem" ? "ymodem" : "xmodem";
                         });

TEST(NewUser, QuietHidesProgressButNotTheDebugMessagesAskedFor) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "q.bin", "quiet");
    clitest::RunResult quiet = runTool(
        {"send", "--loopback", "--baud", "0", "--dir", dir / "out", "-q", dir / "q.bin"}, 30);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // The first run already left q.bin in out, so this one needs --overwrite to save it again.
    clitest::RunResult debug = runTool({"send", "--loopback", "--baud", "0", "--dir", dir / "out",
                                        "-q", "--debug", "1", "--overwrite", dir / "q.bin"},
                                       30);
    ASSERT_EQ(debug.status, 0) << debug.err;
    EXPECT_NE(debug.err.find("[send] COM1: Success!"), std::string::npos) << debug.err;
    EXPECT_EQ(debug.err.find("sent 1 file"), std::string::npos) << "still no progress";
}

// A name longer than 64 characters arrives whole (packet 0 of 1024 bytes
// where 128 do not hold it), so nothing is said about shortening; a name of
// 255 characters, the most a received name keeps, is noted as possibly cut.
TEST(NewUser, ALongNameArrivesWholeAndTheLongestIsNoted) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    // 80 + 7 = 87 characters: past 64, but still short enough for a packet 0 of 128 bytes together
    // with the zero byte and the size.
    std::string longName = std::string(80, 'n') + ".tar.gz";
    // 251 + 4 = 255 characters, which is also the longest name common Linux file systems allow, so
    // the source file can still be created. With its zero byte it no longer fits 128 bytes.
    std::string longest = std::string(251, 'm') + ".bin";
    clitest::writeFile(dir / longName, "archive");
    clitest::writeFile(dir / longest, "binary");
    // Both files go in one batch, and --quiet is left out because the notes are looked for on
    // stderr.
    clitest::RunResult r = runTool(
        {"send", "--loopback", "--baud", "0", "--dir", dir / "out", dir / longName, dir / longest},
        30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / ("out/" + longName)), "archive");
    EXPECT_EQ(readFile(dir / ("out/" + longest)), "binary");
    EXPECT_EQ(r.err.find("is sent as"), std::string::npos) << r.err;
    // The note about the length belongs to the 255-character name alone; the one of 87 must not
    // set it off.
    EXPECT_EQ(r.err.find(longName + ": the name has"), std::string::npos) << r.err;
    // The receiver cannot know whether the longest name was longer still.
    EXPECT_NE(r.err.find(longest + ": the name has 255 characters"), std::string::npos) << r.err;
}

}  // namespace
