// Whole transfers through serialxfer with both ends in its own process, over
// the virtual null-modem cable at unlimited speed.
#include <gtest/gtest.h>

#include "tests/cli/child_process.h"

namespace {

using clitest::readFile;
using clitest::runTool;

struct ProtocolCase {
    const char* protocol;
    bool batch;
    size_t blockSize;  // XMODEM: received files are padded to a multiple of 128
};

void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << c.protocol;
}

class LoopbackProtocols : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(LoopbackProtocols, FilesArriveIntact) {
    const ProtocolCase& c = GetParam();
    clitest::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.bin", clitest::sampleBytes(5000, 1)},
        {"second.dat", clitest::sampleBytes(1029, 2)},
        {"third.txt", clitest::sampleBytes(130, 3)},
    };
    std::vector<std::string> args = {"send",     "--loopback", "--baud",    "0",      "--protocol",
                                     c.protocol, "--dir",      dir / "out", "--quiet"};
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    size_t count = c.batch ? files.size() : 1;
    for (size_t i = 0; i < count; ++i) {
        clitest::writeFile(dir / files[i].first, files[i].second);
        args.push_back(dir / files[i].first);
    }
    clitest::RunResult r = runTool(args, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < count; ++i) {
        std::string original = files[i].second;
        std::string received = readFile(dir / ("out/" + files[i].first));
        if (!c.batch) {
            // XMODEM knows no size: the last block is filled with ^Z.
            size_t padded = (original.size() + 127) / 128 * 128;
            original.append(padded - original.size(), '\x1a');
        }
        EXPECT_EQ(received.size(), original.size()) << files[i].first;
        EXPECT_TRUE(received == original) << files[i].first << " differs";
        EXPECT_NE(r.out.find(dir / ("out/" + files[i].first)), std::string::npos)
            << "saved paths on stdout";
    }
    EXPECT_FALSE(clitest::fileExists(dir / ("out/" + files[0].first + ".part")));
}

INSTANTIATE_TEST_SUITE_P(Protocols, LoopbackProtocols,
                         ::testing::Values(ProtocolCase{"ymodem", true, 1024},
                                           ProtocolCase{"ymodem-g", true, 1024},
                                           ProtocolCase{"xmodem-1k", false, 1024},
                                           ProtocolCase{"xmodem-crc", false, 128},
                                           ProtocolCase{"xmodem", false, 128}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                             std::string name = info.param.protocol;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(Loopback, AReceivedFileNeverReplacesAnExistingOneUnlessAskedTo) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "report.txt", "new content");
    clitest::writeFile(dir / "out/report.txt", "old content");
    std::vector<std::string> args = {"send",  "--loopback", "--baud",  "0",
                                     "--dir", dir / "out",  "--quiet", dir / "report.txt"};
    clitest::RunResult r = runTool(args, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out/report.txt"), "old content");
    EXPECT_EQ(readFile(dir / "out/report.txt.1"), "new content");
    EXPECT_NE(r.out.find("report.txt.1"), std::string::npos);

    args.insert(args.begin() + 1, "--overwrite");
    r = runTool(args, 30);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out/report.txt"), "new content");
}

TEST(Loopback, TwoFilesUnderOneNameAreRefused) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", "-p", dir / "a", dir / "b"}, 5).status, 0);
    clitest::writeFile(dir / "a/same.bin", "1");
    clitest::writeFile(dir / "b/same.bin", "2");
    clitest::RunResult r =
        runTool({"send", "--loopback", "--baud", "0", dir / "a/same.bin", dir / "b/same.bin"}, 10);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("same name"), std::string::npos) << r.err;
}

// A batch name ending in ':' or '\\' (legal here) leaves the receiver nothing
// to name the file by: the tool says so and sends nothing, rather than
// letting packet 0 end the batch early.
TEST(Loopback, BatchNameWithoutALastComponentIsRefusedUpFront) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    clitest::writeFile(dir / "first.txt", "first");
    for (const char* name : {"report:", "back\\"}) {
        clitest::writeFile(dir / name, "data");
        clitest::RunResult r = runTool({"send", "--loopback", "--baud", "0", "--dir", dir / "out",
                                        dir / "first.txt", dir / name},
                                       20);
        EXPECT_EQ(r.status, 4) << name;
        EXPECT_NE(r.err.find("leaving nothing to name it by"), std::string::npos) << r.err;
        EXPECT_FALSE(clitest::fileExists(dir / "out/first.txt")) << "nothing was sent";
    }
}

// At 1200 baud a 1024-byte packet spends 8.6 s on the line, longer than the
// library's default waits; the tool fits them to the rate by itself.
TEST(Loopback, OneKPacketAt1200BaudNeedsNoTimingOptions) {
    clitest::TempDir dir;
    ASSERT_EQ(clitest::run({"mkdir", dir / "out"}, 5).status, 0);
    std::string data = clitest::sampleBytes(1024, 9);
    clitest::writeFile(dir / "k.bin", data);
    clitest::RunResult r = runTool({"send", "--loopback", "--baud", "1200", "--protocol",
                                    "xmodem-1k", "--dir", dir / "out", "--quiet", dir / "k.bin"},
                                   60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "out/k.bin") == data);
}

TEST(Demo, SendsChecksAndExitsZero) {
    clitest::RunResult r = runTool({"demo", "--baud", "0", "--quiet"}, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("All 4 files arrived intact"), std::string::npos) << r.out;
    for (const char* name : {"photo.bin", "odd-size.dat", "notes.txt", "empty.txt"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

}  // namespace
