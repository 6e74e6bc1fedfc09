// SPDX-License-Identifier: MIT
// serialxfer sending to U-Boot (Debian's u-boot-qemu under QEMU): loady and
// loadx with each protocol that applies, checked with U-Boot's own crc32 on
// memory filled beforehand; a damaged block asked for again; and the endings
// of a receiver that takes fewer files than it is sent. One boot serves every
// case of this program.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pty_link.h"
#include "tests/support/uboot_console.h"

namespace {

constexpr const char* kLoadAddress = "0x40200000";
constexpr size_t kLargest = 300 * 1024;
constexpr double kToolSeconds = 60;

std::unique_ptr<clitest::UBootConsole>& theBoard() {
    static std::unique_ptr<clitest::UBootConsole> console;
    return console;
}

// Ends the board once every test has run. Registered at the first boot, so
// it is torn down before the check for descriptors left open.
class BoardOwner : public ::testing::Environment {
  public:
    void TearDown() override { theBoard().reset(); }
};

// The board, booted once for the whole program.
clitest::UBootConsole* board(std::string& why) {
    static clitest::TempDir dir;
    static bool tried = false;
    std::unique_ptr<clitest::UBootConsole>& console = theBoard();
    if (!tried) {
        tried = true;
        if (clitest::UBootConsole::available(why)) {
            console = std::make_unique<clitest::UBootConsole>(dir.path());
            ::testing::AddGlobalTestEnvironment(new BoardOwner);
            if (!console->ok()) why = console->why();
        }
    }
    if (console && console->ok()) return console.get();
    if (why.empty()) why = "U-Boot did not start";
    return nullptr;
}

// Gets the board, or skips (only where QEMU or the firmware is missing) or
// fails the test.
#define REQUIRE_BOARD(console)                                                        \
    std::string why;                                                                  \
    clitest::UBootConsole* console = board(why);                                      \
    if (console == nullptr) {                                                         \
        std::string missing;                                                          \
        if (!clitest::UBootConsole::available(missing) && !clitest::runningUnderCi()) \
            GTEST_SKIP() << missing;                                                  \
        FAIL() << why;                                                                \
    }

std::string hex(size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

std::string crcText(const std::string& data) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", clitest::crc32Of(data));
    return text;
}

// Fills the load area so that an earlier load cannot pass a check.
void clearLoadArea(clitest::UBootConsole& console) {
    console.command(std::string("mw.b ") + kLoadAddress + " 5a " + hex(kLargest + 2048));
}

// U-Boot's crc32 of the first size bytes at the load address.
std::string boardCrc(clitest::UBootConsole& console, size_t size) {
    std::string out = console.command(std::string("crc32 ") + kLoadAddress + " " + hex(size));
    size_t arrow = out.find("==> ");
    return arrow == std::string::npos ? "no crc32 answer: " + out : out.substr(arrow + 4, 8);
}

struct LoadRun {
    clitest::RunResult tool;
    std::string boardSaid;
    std::string sentToBoard;
};

// Types the load command, runs the send and relays until both are done.
LoadRun sendTo(clitest::UBootConsole& console, const std::string& load,
               const std::vector<std::string>& args, const std::string& dir,
               int damagePacket = -1) {
    EXPECT_TRUE(console.startLoad(load + " " + kLoadAddress)) << "no 'C' from " << load;
    std::vector<std::string> argv = {clitest::toolPath(), "send", "--device", console.toolEnd()};
    argv.insert(argv.end(), args.begin(), args.end());
    clitest::ChildOptions options;
    options.workDir = dir;
    clitest::Child tool(argv, options);
    LoadRun run;
    run.boardSaid = console.relayWhile(tool, kToolSeconds, damagePacket);
    tool.wait(5);
    run.tool.status = tool.status();
    run.tool.err = tool.err();
    run.sentToBoard = console.sentToBoard();
    if (run.boardSaid.find("\n=> ") == std::string::npos) console.recover();
    return run;
}

struct LoadCase {
    const char* load;      // loady or loadx
    const char* protocol;  // -p
    size_t size;
    int damagePacket;  // -1: a clean line
};

std::string caseName(const ::testing::TestParamInfo<LoadCase>& info) {
    std::string name = std::string(info.param.load) + "_" + info.param.protocol + "_" +
                       std::to_string(info.param.size);
    if (info.param.damagePacket >= 0) name += "_damaged" + std::to_string(info.param.damagePacket);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class UBootLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(UBootLoad, ArrivesIntact) {
    REQUIRE_BOARD(console);
    const LoadCase& c = GetParam();
    clitest::TempDir dir;
    std::string data = clitest::sampleBytes(c.size, static_cast<unsigned>(c.size));
    clitest::writeFile(dir / "image.bin", data);
    clearLoadArea(*console);
    LoadRun run = sendTo(*console, c.load, {"-p", c.protocol, "--quiet", "image.bin"}, dir.path(),
                         c.damagePacket);
    EXPECT_EQ(run.tool.status, 0) << run.tool.err << "\nU-Boot: " << run.boardSaid;
    EXPECT_EQ(boardCrc(*console, c.size), crcText(data)) << run.boardSaid;
    if (c.damagePacket >= 0) {
        // The damaged packet went twice, its number and complement included.
        std::string number = {static_cast<char>(c.damagePacket),
                              static_cast<char>(255 - c.damagePacket)};
        size_t first = run.sentToBoard.find(number);
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(run.sentToBoard.find(number, first + 2), std::string::npos) << "sent again";
    }
}

std::vector<LoadCase> loadCases() {
    std::vector<LoadCase> cases;
    for (size_t size : {size_t{1}, size_t{127}, size_t{1024}, size_t{1025}, kLargest}) {
        cases.push_back({"loady", "ymodem", size, -1});
        // 300 KiB in 128-byte blocks adds a minute and nothing new.
        if (size != kLargest) cases.push_back({"loadx", "xmodem", size, -1});
        cases.push_back({"loadx", "xmodem-1k", size, -1});
    }
    // U-Boot asks for a damaged block with 'C': the block goes again.
    cases.push_back({"loady", "ymodem", 3000, 1});
    cases.push_back({"loady", "ymodem", 3000, 0});
    cases.push_back({"loadx", "xmodem-1k", 3000, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Loads, UBootLoad, ::testing::ValuesIn(loadCases()), caseName);

// A receiver that takes fewer files than it is sent: loadx given a YMODEM
// send takes the file and returns to its prompt; loady takes one file and
// takes the second file's packet 0 as the end of the batch. The send ends as
// soon as the prompt's text shows, with its own exit status, names what was
// taken and what was not, and types no CAN at the prompt.
TEST(UBootEnding, ReceiverThatStopsAskingAfterTheFilesItTook) {
    REQUIRE_BOARD(console);
    struct Case {
        const char* load;
        std::vector<std::string> files;
        std::string message;
    };
    for (const Case& c : {Case{"loadx",
                               {"a.bin"},
                               "the receiver took a.bin (each confirmed) and then did not ask "
                               "for more"},
                          Case{"loady", {"a.bin", "b.bin"}, "not sent: b.bin"}}) {
        SCOPED_TRACE(c.load);
        clitest::TempDir dir;
        std::string first = clitest::sampleBytes(10240, 11);
        clitest::writeFile(dir / "a.bin", first);
        clitest::writeFile(dir / "b.bin", clitest::sampleBytes(2000, 12));
        clearLoadArea(*console);
        std::vector<std::string> args = {"-p", "ymodem", "--quiet"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        LoadRun run = sendTo(*console, c.load, args, dir.path());
        EXPECT_EQ(run.tool.status, 8) << run.tool.err << "\nU-Boot: " << run.boardSaid;
        EXPECT_NE(run.tool.err.find(c.message), std::string::npos) << run.tool.err;
        // After the last EOT: the next packet 0 at most, and no CAN.
        std::string after = run.sentToBoard.substr(run.sentToBoard.rfind('\x04'));
        EXPECT_LE(after.size(), 1u + 133u);
        EXPECT_EQ(after.find('\x18'), std::string::npos) << "no CAN at the prompt";
        EXPECT_EQ(boardCrc(*console, first.size()), crcText(first)) << run.boardSaid;
    }
}

}  // namespace
