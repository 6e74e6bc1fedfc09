// SPDX-License-Identifier: MIT
// serialxfer send -p zmodem / receive -p zmodem run as a program: both ends
// in one process over the virtual cable, and against lrzsz's rz and sz over
// a pty pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/peer_process.h"
#include "tests/support/pty_link.h"
#include "tests/zmodem/zmodem_pair.h"

namespace zmtest {
namespace {

using interop::PeerLine;
using interop::PeerProcess;
using interop::SocatPair;
using interop::TempDir;

constexpr double kToolLimit = 60;

TEST(ZmodemTool, LoopbackBatchArrives) {
    TempDir temp;
    std::string out = temp.sub("out");
    std::string big = randomBytes(100000, 9);
    writeAll(temp.path() + "/big.bin", big);
    writeAll(temp.path() + "/with blanks.txt", "text\n");
    clitest::Child tool({SERIALXFER_TOOL, "send", "-p", "zmodem", "--loopback", "--baud", "1000000",
                         "--dir", out, "-q", temp.path() + "/big.bin",
                         temp.path() + "/with blanks.txt"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    EXPECT_EQ(readAll(out + "/big.bin"), big);
    EXPECT_EQ(readAll(out + "/with blanks.txt"), "text\n");
    // The saved paths for scripts, on stdout when that is not the line.
    EXPECT_EQ(tool.out(), out + "/big.bin\n" + out + "/with blanks.txt\n");
}

// Without -q each end's lane shows the file moving (here in plain lines:
// stderr is no terminal).
TEST(ZmodemTool, ProgressNamesTheFileOfEachEnd) {
    TempDir temp;
    std::string out = temp.sub("out");
    writeAll(temp.path() + "/p.bin", randomBytes(20000, 2));
    clitest::Child tool({SERIALXFER_TOOL, "send", "-p", "zmodem", "--loopback", "--baud", "1000000",
                         "--dir", out, temp.path() + "/p.bin"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    EXPECT_NE(tool.err().find("send:    waiting for the other end"), std::string::npos)
        << tool.err();
    EXPECT_NE(tool.err().find("receive: waiting for the other end"), std::string::npos)
        << tool.err();
}

// sz -c asks the receiver to run a command: refused at once, in words, and
// nothing runs.
TEST(ZmodemTool, RemoteCommandIsRefused) {
    std::string program = interop::findProgram("sz");
    if (program.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "sz or socat is missing";
        GTEST_SKIP() << "sz or socat is not installed";
    }
    TempDir temp;
    std::string target = temp.sub("target");
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({program, "-c", "touch ran"}, target, pair, temp.path() + "/peer.log");
    clitest::Child tool(
        {SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", pair.ourEnd(), "--dir", target});
    ASSERT_TRUE(tool.wait(20));
    EXPECT_NE(tool.status(), 0);
    EXPECT_NE(tool.err().find("refused"), std::string::npos) << tool.err();
    peer.waitFor(std::chrono::seconds(15));
    EXPECT_FALSE(std::filesystem::exists(target + "/ran"));
}

TEST(ZmodemTool, MissingFileIsALocalFileError) {
    TempDir temp;
    clitest::Child tool({SERIALXFER_TOOL, "send", "-p", "zmodem", "--loopback", "--dir",
                         temp.path(), "-q", temp.path() + "/none.bin"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 4) << tool.err();
}

// The sender's file list and paths, and the receiver's directory, whatever
// their length: everything named arrives where it was asked to, or the tool
// refuses in words before anything goes on the line.
struct ListCase {
    const char* name;
    int files;
    const char* prefix;  // of each file's name, followed by its number
    int sourceDepth;     // directories of 150 characters above the files
    int targetDepth;     // directories of 100 characters above the target
    int status;
    const char* says;  // in the error output when status is not 0
};

const ListCase kListCases[] = {
    {"HundredFiles", 100, "f", 0, 0, 0, ""},
    {"ListLongerThanOneBatchTakes", 100, "a-longer-file-name-", 0, 0, 2, "too many files"},
    {"PathLongerThan255", 2, "deep", 2, 0, 0, ""},
    {"TargetLongerThan126", 1, "far", 0, 2, 0, ""},
};

class ZmodemFileList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ZmodemFileList, ArrivesWholeOrIsRefusedFirst) {
    const ListCase& c = GetParam();
    TempDir temp;
    std::string source = temp.path(), target = temp.path();
    for (int i = 0; i < c.sourceDepth; ++i)
        source += "/" + std::string(150, static_cast<char>('s' + i));
    for (int i = 0; i < c.targetDepth; ++i)
        target += "/" + std::string(100, static_cast<char>('t' + i));
    target += "/out";
    ASSERT_EQ(clitest::run({"mkdir", "-p", source, target}, 5).status, 0);
    std::vector<std::string> argv{SERIALXFER_TOOL, "send",    "-p",    "zmodem", "--loopback",
                                  "--baud",        "1000000", "--dir", target,   "-q"};
    std::vector<std::string> names;
    for (int i = 0; i < c.files; ++i) {
        names.push_back(c.prefix + std::to_string(i) + ".bin");
        writeAll(source + "/" + names.back(), randomBytes(100 + i, i));
        argv.push_back(source + "/" + names.back());
    }
    clitest::Child tool(argv);
    ASSERT_TRUE(tool.wait(kToolLimit));
    ASSERT_EQ(tool.status(), c.status) << tool.err();
    if (c.status != 0) {
        EXPECT_NE(tool.err().find(c.says), std::string::npos) << tool.err();
        EXPECT_EQ(clitest::run({"ls", "-A", target}, 5).out, "") << "nothing was sent";
        return;
    }
    std::string saved;
    for (int i = 0; i < c.files; ++i) {
        EXPECT_TRUE(readAll(target + "/" + names[i]) == randomBytes(100 + i, i)) << names[i];
        saved += target + "/" + names[i] + "\n";
    }
    EXPECT_EQ(tool.out(), saved);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZmodemFileList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file or directory is found before the other end hears anything.
struct LocalCheckCase {
    const char* name;
    const char* command;
    const char* option;  // with the missing path after it; empty: the path is a FILE
    const char* says;
};

const LocalCheckCase kLocalCheckCases[] = {
    {"SendMissingFile", "send", "", "none.bin"},
    {"ReceiveMissingDirectory", "receive", "--dir", "none.bin"},
};

class ZmodemLocalCheck : public ::testing::TestWithParam<LocalCheckCase> {};

TEST_P(ZmodemLocalCheck, ComesBeforeTheLine) {
    const LocalCheckCase& c = GetParam();
    REQUIRE_PEER("socat");
    TempDir temp;
    clitest::PtyLink link(temp.path());
    ASSERT_TRUE(link.ok());
    std::vector<std::string> argv{SERIALXFER_TOOL, c.command,      "-p", "zmodem",
                                  "--device",      link.toolEnd(), "-q"};
    if (c.option[0] != '\0') argv.push_back(c.option);
    argv.push_back(temp.path() + "/none.bin");
    clitest::Child tool(argv);
    ASSERT_TRUE(tool.wait(5)) << "still waiting for the other end";
    EXPECT_EQ(tool.status(), 4) << tool.err();
    EXPECT_NE(tool.err().find(c.says), std::string::npos) << tool.err();
    EXPECT_EQ(link.readPeer(0.5), "") << "the line stays quiet";
}

INSTANTIATE_TEST_SUITE_P(Paths, ZmodemLocalCheck, ::testing::ValuesIn(kLocalCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A receiver waiting for a sender sleeps until characters come.
TEST(ZmodemTool, IdleReceiveSleeps) {
    REQUIRE_PEER("socat");
    TempDir temp;
    clitest::PtyLink link(temp.path());
    ASSERT_TRUE(link.ok());
    double before = childCpuSeconds();
    clitest::Child tool({SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", link.toolEnd(),
                         "--dir", temp.path(), "--startup-timeout", "10", "-q"});
    ASSERT_TRUE(tool.wait(30));
    EXPECT_EQ(tool.status(), 6) << tool.err();
    EXPECT_LT(childCpuSeconds() - before, 0.3);
}

// Ctrl-C in the middle of a file that replaces another: the old file stays
// whole under its name and what arrived is kept as NAME.part.
TEST(ZmodemTool, InterruptedOverwriteKeepsTheOldFile) {
    TempDir temp;
    std::string out = temp.sub("out");
    std::string data = randomBytes(60000, 5);
    writeAll(temp.path() + "/long.bin", data);
    writeAll(out + "/long.bin", "old content");
    // 9600 baud: about 60 s for the whole file, so Ctrl-C lands mid-file.
    clitest::Child tool({SERIALXFER_TOOL, "send", "-p", "zmodem", "--loopback", "--baud", "9600",
                         "--overwrite", "--dir", out, "-q", temp.path() + "/long.bin"});
    ASSERT_FALSE(tool.wait(4)) << tool.err();
    tool.signal(SIGINT);
    ASSERT_TRUE(tool.wait(10));
    EXPECT_EQ(tool.status(), 130) << tool.err();
    EXPECT_TRUE(readAll(out + "/long.bin") == "old content");
    std::string part = readAll(out + "/long.bin.part");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), data.size());
    EXPECT_TRUE(data.compare(0, part.size(), part) == 0);
    EXPECT_NE(tool.err().find("long.bin.part"), std::string::npos) << tool.err();
}

struct ToolPeerCase {
    const char* name;
    const char* peer;
    bool toolSends;
};

class ZmodemToolWithLrzsz : public ::testing::TestWithParam<ToolPeerCase> {};

TEST_P(ZmodemToolWithLrzsz, MovesTheFiles) {
    const ToolPeerCase& c = GetParam();
    std::string program = interop::findProgram(c.peer);
    if (program.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << c.peer << " or socat is missing";
        GTEST_SKIP() << c.peer << " or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    std::string big = randomBytes(150000, 4);
    writeAll(source + "/big.bin", big);
    writeAll(source + "/small.txt", "small\n");
    SocatPair pair(temp.path(), c.toolSends ? PeerLine::Socket : PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    std::vector<std::string> peerArgs{program};
    if (!c.toolSends) peerArgs.insert(peerArgs.end(), {"big.bin", "small.txt"});
    PeerProcess peer(peerArgs, c.toolSends ? target : source, pair, temp.path() + "/peer.log");
    std::vector<std::string> argv{SERIALXFER_TOOL,
                                  c.toolSends ? "send" : "receive",
                                  "-p",
                                  "zmodem",
                                  "--device",
                                  pair.ourEnd(),
                                  "-q"};
    if (c.toolSends) {
        argv.insert(argv.end(), {source + "/big.bin", source + "/small.txt"});
    } else {
        argv.insert(argv.end(), {"--dir", target});
    }
    clitest::Child tool(argv);
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    EXPECT_EQ(peer.waitFor(std::chrono::seconds(15)), 0)
        << interop::readFile(temp.path() + "/peer.log");
    EXPECT_EQ(readAll(target + "/big.bin"), big);
    EXPECT_EQ(readAll(target + "/small.txt"), "small\n");
}

// -a / --text as lrzsz's: sz -a puts CR LF on the line and our receive -a
// stores LF; our send -a does the same for rz, which keeps what it is sent.
// Not with --resume.
struct TextCase {
    const char* name;
    const char* peer;
    std::vector<std::string> peerOptions;
    bool toolSends;
    std::string expected;
};

class ZmodemToolText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ZmodemToolText, LineEndsAreConverted) {
    const TextCase& c = GetParam();
    std::string program = interop::findProgram(c.peer);
    if (program.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << c.peer << " or socat is missing";
        GTEST_SKIP() << c.peer << " or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    writeAll(source + "/notes.txt", "one\ntwo\r\nlone\rcr\n");
    SocatPair pair(temp.path(), c.toolSends ? PeerLine::Socket : PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    std::vector<std::string> peerArgs{program};
    peerArgs.insert(peerArgs.end(), c.peerOptions.begin(), c.peerOptions.end());
    if (!c.toolSends) peerArgs.push_back("notes.txt");
    PeerProcess peer(peerArgs, c.toolSends ? target : source, pair, temp.path() + "/peer.log");
    std::vector<std::string> argv{SERIALXFER_TOOL,
                                  c.toolSends ? "send" : "receive",
                                  "-p",
                                  "zmodem",
                                  "-a",
                                  "--device",
                                  pair.ourEnd(),
                                  "-q"};
    if (c.toolSends) {
        argv.push_back(source + "/notes.txt");
    } else {
        argv.insert(argv.end(), {"--dir", target});
    }
    clitest::Child tool(argv);
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    EXPECT_EQ(peer.waitFor(std::chrono::seconds(15)), 0)
        << interop::readFile(temp.path() + "/peer.log");
    EXPECT_EQ(readAll(target + "/notes.txt"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, ZmodemToolText,
    ::testing::Values(TextCase{"FromSzA", "sz", {"-a"}, false, "one\ntwo\nlone\rcr\n"},
                      TextCase{"ToRz", "rz", {}, true, "one\r\ntwo\r\nlone\rcr\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZmodemTool, TextAndResumeAreRefusedTogether) {
    TempDir temp;
    writeAll(temp.path() + "/a.txt", "a\n");
    clitest::RunResult run =
        clitest::run({SERIALXFER_TOOL, "send", "-p", "zmodem", "--loopback", "--text", "--resume",
                      "--dir", temp.sub("out"), temp.path() + "/a.txt"},
                     kToolLimit);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--text and --resume"), std::string::npos) << run.err;
}

// sz offers a name that is taken, the same name twice, and asks (-r) to
// continue the local file: every file is saved beside what was there, the
// local file is not appended to, and the mode follows the umask.
TEST(ZmodemToolWithSz, TakenNamesAreKeptApart) {
    std::string sz = interop::findProgram("sz");
    if (sz.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "sz or socat is missing";
        GTEST_SKIP() << "sz or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    ASSERT_EQ(clitest::run({"mkdir", source + "/a", source + "/b"}, 5).status, 0);
    std::string first = randomBytes(3000, 1), second = randomBytes(2000, 2);
    writeAll(source + "/a/x.txt", first);
    writeAll(source + "/b/x.txt", second);
    ASSERT_EQ(chmod((source + "/a/x.txt").c_str(), 04775), 0);
    writeAll(target + "/x.txt", "twenty local bytes!!");
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({sz, "-r", "a/x.txt", "b/x.txt"}, source, pair, temp.path() + "/peer.log");
    mode_t oldMask = umask(077);
    clitest::Child tool({SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", pair.ourEnd(),
                         "--dir", target, "-q"});
    umask(oldMask);
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    peer.waitFor(std::chrono::seconds(15));
    EXPECT_TRUE(readAll(target + "/x.txt") == "twenty local bytes!!");
    EXPECT_TRUE(readAll(target + "/x.txt.1") == first);
    EXPECT_TRUE(readAll(target + "/x.txt.2") == second);
    EXPECT_EQ(tool.out(), target + "/x.txt.1\n" + target + "/x.txt.2\n");
    struct stat info {};
    ASSERT_EQ(stat((target + "/x.txt.1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << (info.st_mode & 07777);
}

// A name this receiver refuses (here a right-to-left override that makes
// "exe" read as "txt") is skipped, and the file counts as not saved.
TEST(ZmodemToolWithSz, RefusedNameFailsThatFile) {
    std::string sz = interop::findProgram("sz");
    if (sz.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "sz or socat is missing";
        GTEST_SKIP() << "sz or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    const std::string hostile = "report\xE2\x80\xAEtxt.exe";
    writeAll(source + "/" + hostile, "hostile");
    writeAll(source + "/good.txt", "good");
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({sz, hostile, "good.txt"}, source, pair, temp.path() + "/peer.log");
    clitest::Child tool({SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", pair.ourEnd(),
                         "--dir", target, "-q"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 4) << tool.err();
    peer.waitFor(std::chrono::seconds(15));
    EXPECT_EQ(readAll(target + "/good.txt"), "good");
    EXPECT_NE(tool.err().find("was not saved: it holds the invisible control character U+202E"),
              std::string::npos)
        << tool.err();
    EXPECT_EQ(clitest::run({"ls", "-A", target}, 5).out, "good.txt\n");
}

// rz skips a file it already has: the send says so and fails.
TEST(ZmodemToolWithRz, AFileTheReceiverSkipsFailsTheSend) {
    std::string rz = interop::findProgram("rz");
    if (rz.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "rz or socat is missing";
        GTEST_SKIP() << "rz or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    writeAll(source + "/x.txt", "new");
    writeAll(source + "/y.txt", "why");
    writeAll(target + "/x.txt", "old");
    SocatPair pair(temp.path(), PeerLine::Socket);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({rz}, target, pair, temp.path() + "/peer.log");
    clitest::Child tool({SERIALXFER_TOOL, "send", "-p", "zmodem", "--device", pair.ourEnd(), "-q",
                         source + "/x.txt", source + "/y.txt"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 1) << tool.err();
    EXPECT_NE(tool.err().find("1 file was skipped by the receiver"), std::string::npos)
        << tool.err();
    peer.waitFor(std::chrono::seconds(15));
    EXPECT_EQ(readAll(target + "/x.txt"), "old");
    EXPECT_EQ(readAll(target + "/y.txt"), "why");
}

// receive --resume continues a NAME.part that an earlier receive left, says
// that its start is the local data, and never continues through a link.
TEST(ZmodemToolWithSz, ResumeContinuesOnlyAPartFile) {
    std::string sz = interop::findProgram("sz");
    if (sz.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "sz or socat is missing";
        GTEST_SKIP() << "sz or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    std::string outside = temp.sub("outside") + "/y";
    std::string x = randomBytes(5000, 7), y = randomBytes(3000, 8);
    writeAll(source + "/x.txt", x);
    writeAll(source + "/y.txt", y);
    writeAll(target + "/x.txt.part", x.substr(0, 1000));
    writeAll(outside, "outside");
    ASSERT_EQ(symlink(outside.c_str(), (target + "/y.txt.part").c_str()), 0);
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({sz, "-r", "x.txt", "y.txt"}, source, pair, temp.path() + "/peer.log");
    clitest::Child tool({SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", pair.ourEnd(),
                         "--dir", target, "--resume", "-q"});
    ASSERT_TRUE(tool.wait(kToolLimit));
    EXPECT_EQ(tool.status(), 0) << tool.err();
    peer.waitFor(std::chrono::seconds(15));
    EXPECT_TRUE(readAll(target + "/x.txt") == x);
    EXPECT_NE(tool.err().find("first 1000 bytes are the local data"), std::string::npos)
        << tool.err();
    EXPECT_FALSE(clitest::fileExists(target + "/x.txt.part"));
    EXPECT_TRUE(readAll(target + "/y.txt") == y);
    EXPECT_EQ(readAll(outside), "outside");
    struct stat info {};
    ASSERT_EQ(lstat((target + "/y.txt.part").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// True once a file with data stands anywhere below dir (the receiver's
// staging directory is inside it), looking for at most seconds.
bool dataArrivedBelow(const std::string& dir, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
            if (entry.is_regular_file(error) && entry.file_size(error) > 0) return true;
        }
        usleep(5000);
    }
    return false;
}

// sz killed in the middle of a file: the receiver gives up within its
// documented bound (three waits of ten time units) and keeps NAME.part.
TEST(ZmodemToolWithSz, DeadSenderIsNoticed) {
    std::string sz = interop::findProgram("sz");
    if (sz.empty() || interop::findProgram("socat").empty()) {
        if (interop::underCi()) FAIL() << "sz or socat is missing";
        GTEST_SKIP() << "sz or socat is not installed";
    }
    TempDir temp;
    std::string source = temp.sub("source"), target = temp.sub("target");
    const size_t size = 40 << 20;
    writeAll(source + "/huge.bin", std::string(size, 'z'));
    SocatPair pair(temp.path(), PeerLine::Pty);
    ASSERT_TRUE(pair.ready());
    PeerProcess peer({sz, "huge.bin"}, source, pair, temp.path() + "/peer.log");
    clitest::Child tool({SERIALXFER_TOOL, "receive", "-p", "zmodem", "--device", pair.ourEnd(),
                         "--dir", target, "-q"});
    // sz dies once the first data have arrived: a fixed delay lets a fast
    // machine finish the whole file first.
    ASSERT_TRUE(dataArrivedBelow(target, 10)) << tool.err();
    ASSERT_FALSE(tool.wait(0)) << tool.err();
    peer.waitFor(std::chrono::milliseconds(0));  // kills sz
    ASSERT_TRUE(tool.wait(45)) << "a dead sender went unnoticed for 45 s";
    EXPECT_EQ(tool.status(), 1) << tool.err();
    EXPECT_FALSE(interop::readFile(target + "/huge.bin.part").empty()) << tool.err();
    EXPECT_NE(tool.err().find("huge.bin.part"), std::string::npos) << tool.err();
}

const ToolPeerCase kToolPeerCases[] = {
    {"SendToRz", "rz", true},
    {"ReceiveFromSz", "sz", false},
};
INSTANTIATE_TEST_SUITE_P(Lrzsz, ZmodemToolWithLrzsz, ::testing::ValuesIn(kToolPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
