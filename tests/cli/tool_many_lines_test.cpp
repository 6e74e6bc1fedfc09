// SPDX-License-Identifier: MIT
// serialxfer send / receive on many lines at once against one lrzsz process
// per line, each over its own socat pty pair: every line's files arrive
// intact, the same name on two lines is kept apart, and a fault on some lines
// (a peer killed mid-file, a peer that never answers, a directory that
// cannot be made) fails those lines alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"

namespace {

using clitest::readFile;
constexpr double kRunSeconds = 120;
constexpr int kManyLines = 16;

// One line of a test: a pty pair and the lrzsz process on its far end.
struct PeerLine {
    std::string dir;  // the peer's working directory
    std::unique_ptr<clitest::PtyLink> link;
    std::unique_ptr<clitest::Child> peer;
};

std::vector<PeerLine> makeLines(const clitest::TempDir& dir, int count) {
    std::vector<PeerLine> lines(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PeerLine& line = lines[static_cast<size_t>(i)];
        std::string base = dir / ("line" + std::to_string(i + 1));
        line.dir = base + "/work";
        EXPECT_EQ(clitest::run({"mkdir", "-p", line.dir}, 5).status, 0);
        line.link = std::make_unique<clitest::PtyLink>(base);
        EXPECT_TRUE(line.link->ok());
    }
    return lines;
}

// Whether the --json summary says the line on device ended ok.
bool lineOk(const std::string& json, const std::string& device) {
    std::regex entry("\\{\"line\":\"" + device + "\"[^}]*\"ok\":(true|false)");
    std::smatch match;
    if (!std::regex_search(json, match, entry)) {
        ADD_FAILURE() << "no entry for " << device << " in " << json;
        return false;
    }
    return match[1] == "true";
}

std::string lineError(const std::string& json, const std::string& device) {
    std::regex entry("\\{\"line\":\"" + device + "\"[^}]*\"error\":\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(json, match, entry) ? std::string(match[1]) : std::string();
}

struct BatchCase {
    const char* name;
    const char* protocol;
    bool weSend;
    std::vector<std::string> peer;  // lrzsz command; the file names follow for a sending peer
    bool devicesFile;               // name the lines in a --devices file, else --device each
};

class ManyLinesBatch : public testing::TestWithParam<BatchCase> {};

// 16 lines at once, each against its own rb / rz (we send the same two files
// to all) or sb / sz (each sends its own data.bin: the same name on every
// line, kept apart in each line's directory).
TEST_P(ManyLinesBatch, EveryLinesFilesArriveIntact) {
    const BatchCase& c = GetParam();
    REQUIRE_PEER("socat");
    REQUIRE_PEER(c.peer[0]);
    clitest::TempDir dir;
    std::vector<PeerLine> lines = makeLines(dir, kManyLines);
    clitest::writeFile(dir / "one.bin", clitest::sampleBytes(70000, 1));
    clitest::writeFile(dir / "two.bin", clitest::sampleBytes(333, 2));
    // rb sometimes exits before its answer to the batch's last packet leaves;
    // a short answer wait keeps that case quick.
    std::vector<std::string> args = {
        c.weSend ? "send" : "receive", "-p", c.protocol, "--json", "--ack-wait", "3"};
    std::string devices = "# the rack\n\n";
    for (int i = 0; i < kManyLines; ++i) {
        PeerLine& line = lines[static_cast<size_t>(i)];
        std::vector<std::string> peer = c.peer;
        if (!c.weSend) {
            clitest::writeFile(line.dir + "/data.bin",
                               clitest::sampleBytes(20000 + 977 * i, 10 + i));
            peer.push_back("data.bin");
        }
        line.peer = clitest::startPeer(*line.link, peer, line.dir);
        if (c.devicesFile) {
            devices += "  " + line.link->toolEnd() + "   # board " + std::to_string(i + 1) + "\n";
        } else {
            args.insert(args.end(), {"--device", line.link->toolEnd()});
        }
    }
    if (c.devicesFile) {
        clitest::writeFile(dir / "lines.txt", devices + "#" + dir / "not-a-line" + "\n");
        args.insert(args.end(), {"--devices", dir / "lines.txt"});
    }
    if (c.weSend) {
        args.insert(args.end(), {dir / "one.bin", dir / "two.bin"});
    } else {
        args.insert(args.end(), {"--dir", dir.path(), "--dir-per-line", "in/board{n}"});
    }
    clitest::RunResult r = clitest::runTool(args, kRunSeconds);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < kManyLines; ++i) {
        PeerLine& line = lines[static_cast<size_t>(i)];
        std::string shown = "line " + std::to_string(i + 1);
        EXPECT_TRUE(lineOk(r.out, line.link->toolEnd())) << shown << ": " << r.err;
        EXPECT_TRUE(line.peer->wait(15)) << shown;
        if (c.weSend) {
            EXPECT_TRUE(readFile(line.dir + "/one.bin") == readFile(dir / "one.bin")) << shown;
            EXPECT_TRUE(readFile(line.dir + "/two.bin") == readFile(dir / "two.bin")) << shown;
        } else {
            std::string got = dir / ("in/board" + std::to_string(i + 1) + "/data.bin");
            EXPECT_TRUE(readFile(got) == readFile(line.dir + "/data.bin")) << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ManyLinesBatch,
    testing::Values(BatchCase{"ymodem_to_rb", "ymodem", true, {"rb", "-q"}, false},
                    BatchCase{"zmodem_to_rz", "zmodem", true, {"rz", "-q"}, true},
                    BatchCase{"ymodem_from_sb", "ymodem", false, {"sb", "-q"}, true},
                    BatchCase{"zmodem_from_sz", "zmodem", false, {"sz", "-q"}, false}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

enum class Fault {
    PeerKilledMidFile,  // the receiver dies once part of the file has arrived
    PeerSilent,         // nothing answers on the line
    DirectoryBlocked,   // the line's directory cannot be made (a file has its name)
};

struct FaultCase {
    const char* name;
    const char* protocol;  // ymodem (rb, sb) or zmodem (rz, sz)
    bool weSend;
    Fault fault;
    const char* says;  // part of the failed line's message
};

class ManyLinesFault : public testing::TestWithParam<FaultCase> {};

// Four lines, the second one faulty: it fails with its own message,
// the other three finish intact, and the run's status says some line failed.
TEST_P(ManyLinesFault, FailsThatLineAloneAndTheOthersFinish) {
    const FaultCase& c = GetParam();
    constexpr int kLines = 4;
    constexpr size_t kFaulty = 1;
    REQUIRE_PEER("socat");
    bool zmodem = std::string(c.protocol) == "zmodem";
    const char* peerProgram = c.weSend ? (zmodem ? "rz" : "rb") : (zmodem ? "sz" : "sb");
    REQUIRE_PEER(peerProgram);
    clitest::TempDir dir;
    std::vector<PeerLine> lines = makeLines(dir, kLines);
    // Large enough that the killed peer dies well before the end (ZMODEM
    // streams fast); small enough that the YMODEM cases stay quick.
    clitest::writeFile(dir / "big.bin", clitest::sampleBytes(zmodem ? 4000000 : 70000, 3));
    // rb may take a few seconds after a file before it asks for the next: an
    // answer wait of 2 s made the sender take it for a receiver that stopped
    // asking; the startup limit is also the wait for that request.
    std::vector<std::string> args = {
        c.weSend ? "send" : "receive", "-p", c.protocol, "--json", "--ack-wait", "3",
        "--startup-timeout",           "12"};
    for (size_t i = 0; i < lines.size(); ++i) {
        PeerLine& line = lines[i];
        args.insert(args.end(), {"--device", line.link->toolEnd()});
        if (i == kFaulty && c.fault == Fault::PeerSilent) continue;
        if (c.weSend) {
            line.peer = clitest::startPeer(*line.link, {peerProgram, "-q"}, line.dir);
        } else {
            clitest::writeFile(line.dir + "/big.bin", readFile(dir / "big.bin"));
            line.peer = clitest::startPeer(*line.link, {peerProgram, "-q", "big.bin"}, line.dir);
        }
    }
    if (c.weSend) {
        clitest::writeFile(dir / "small.bin", clitest::sampleBytes(333, 4));
        args.insert(args.end(), {dir / "big.bin", dir / "small.bin"});
    } else {
        ASSERT_EQ(clitest::run({"mkdir", dir / "in"}, 5).status, 0);
        if (c.fault == Fault::DirectoryBlocked) clitest::writeFile(dir / "in/board2", "in the way");
        args.insert(args.end(), {"--dir", dir / "in", "--dir-per-line", "board{n}"});
    }
    clitest::Child tool([&] {
        std::vector<std::string> argv = {clitest::toolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }());
    if (c.fault == Fault::PeerKilledMidFile) {
        // Killed once a part of the file has arrived at it.
        std::string arriving = lines[kFaulty].dir + "/big.bin";
        for (int i = 0; i < 5000 && readFile(arriving).size() < 5000; ++i) usleep(2000);
        ASSERT_GE(readFile(arriving).size(), 5000u) << "the peer's file never grew: " << tool.err();
        lines[kFaulty].peer->signal(SIGKILL);
    }
    ASSERT_TRUE(tool.wait(kRunSeconds));
    EXPECT_EQ(tool.status(), 9) << tool.err();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& device = lines[i].link->toolEnd();
        if (i == kFaulty) {
            EXPECT_FALSE(lineOk(tool.out(), device)) << tool.out();
            EXPECT_NE(lineError(tool.out(), device).find(c.says), std::string::npos)
                << lineError(tool.out(), device);
            continue;
        }
        EXPECT_TRUE(lineOk(tool.out(), device)) << "line " << i + 1 << ": " << tool.err();
        EXPECT_TRUE(lines[i].peer->wait(15)) << "line " << i + 1;
        EXPECT_EQ(lines[i].peer->status(), 0) << "line " << i + 1 << ": " << lines[i].peer->err();
        std::string got = c.weSend ? lines[i].dir + "/big.bin"
                                   : dir / ("in/board" + std::to_string(i + 1) + "/big.bin");
        EXPECT_TRUE(readFile(got) == readFile(dir / "big.bin")) << "line " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ManyLinesFault,
    testing::Values(
        FaultCase{"receiver_killed_mid_file", "zmodem", true, Fault::PeerKilledMidFile, "(-4"},
        FaultCase{"receiver_silent", "ymodem", true, Fault::PeerSilent, "startup character"},
        FaultCase{"sender_silent", "ymodem", false, Fault::PeerSilent, "no sender started"},
        FaultCase{"directory_blocked", "ymodem", false, Fault::DirectoryBlocked, "board2"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Arguments that cannot make a run over many lines are refused before any
// line is used.
TEST(ManyLinesUsage, RefusesWhatCannotWork) {
    clitest::TempDir dir;
    std::string a = dir / "a", b = dir / "b";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"receive", "--device", a, "--device", b}, "name the protocol"},
        {{"send", "-p", "auto", "--device", a, "--device", b, "f"}, "name the protocol"},
        {{"send", "--device", a, "--device", a, "f"}, "named twice"},
        {{"receive", "-p", "ymodem", "--device", a, "--device", b, "--dir-per-line", "../{line}"},
         "leaves --dir"},
        {{"receive", "-p", "ymodem", "--device", a, "--device", b, "--dir-per-line", "/x/{line}"},
         "relative"},
        {{"receive", "-p", "ymodem", "--device", a, "--device", b, "--dir-per-line", "same"},
         "{line} or {n}"},
        {{"send", "--device", a, "--device", b, "--dir", "x", "f"}, "are for receive"},
        {{"receive", "-p", "ymodem", "--devices", dir / "missing.txt"}, "cannot read"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        clitest::RunResult r = clitest::runTool(args, 20);
        EXPECT_NE(r.status, 0) << args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
    }
}

}  // namespace

namespace {

// Ctrl-C ends every line: each peer is told (its rz ends), and the status is
// that of the interrupt.
TEST(ManyLinesInterrupt, CtrlCTellsEveryPeer) {
    REQUIRE_PEER("socat");
    REQUIRE_PEER("rz");
    clitest::TempDir dir;
    std::vector<PeerLine> lines = makeLines(dir, 3);
    clitest::writeFile(dir / "big.bin", clitest::sampleBytes(8000000, 5));
    std::vector<std::string> argv = {clitest::toolPath(), "send", "-p", "zmodem", "--json"};
    for (PeerLine& line : lines) {
        line.peer = clitest::startPeer(*line.link, {"rz", "-q"}, line.dir);
        argv.insert(argv.end(), {"--device", line.link->toolEnd()});
    }
    argv.push_back(dir / "big.bin");
    clitest::Child tool(argv);
    std::string arriving = lines[0].dir + "/big.bin";
    for (int i = 0; i < 5000 && readFile(arriving).size() < 5000; ++i) usleep(2000);
    ASSERT_GE(readFile(arriving).size(), 5000u) << tool.err();
    tool.signal(SIGINT);
    ASSERT_TRUE(tool.wait(30));
    EXPECT_EQ(tool.status(), 130) << tool.err();
    EXPECT_NE(tool.out().find("\"interrupted\":true"), std::string::npos) << tool.out();
    for (size_t i = 0; i < lines.size(); ++i) {
        // rz itself gives up only after 10 s.
        EXPECT_TRUE(lines[i].peer->wait(5)) << "rz on line " << i + 1 << " was not told";
        EXPECT_FALSE(readFile(lines[i].dir + "/big.bin") == readFile(dir / "big.bin"))
            << "line " << i + 1 << " finished before the interrupt";
    }
}

}  // namespace
