// serialxfer send -p zmodem / receive -p zmodem run as a program: both ends
// in one process over the virtual cable, and against lrzsz's rz and sz over
// a pty pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/interop/peer_process.h"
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

const ToolPeerCase kToolPeerCases[] = {
    {"SendToRz", "rz", true},
    {"ReceiveFromSz", "sz", false},
};
INSTANTIATE_TEST_SUITE_P(Lrzsz, ZmodemToolWithLrzsz, ::testing::ValuesIn(kToolPeerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
