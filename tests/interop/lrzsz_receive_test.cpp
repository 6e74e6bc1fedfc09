// SPDX-License-Identifier: MIT
// Our receiver against real senders over a pty pair: lrzsz's sx (XMODEM with
// the checksum), sx -k (1024-byte blocks with the CRC) and sb (a YMODEM
// batch), and python3-xmodem's sender. Each sender must itself report
// success, after our application made no call on the port once the library
// said the transfer was done: the last ACK must reach it unasked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "block_transfer/bkt64.h"
#include "serial_port/plk64.h"
#include "tests/interop/peer_port_test.h"

namespace interop {
namespace {

constexpr int32_t kPort = 7;

struct SenderFile {
    std::string name;
    std::size_t size;
};

struct SenderCase {
    const char* name;
    const char* program;
    std::vector<std::string> options;
    char ncg;
    bool batch;
    std::vector<SenderFile> files;
};

// Cases print as their names in test listings.
void PrintTo(const SenderCase& c, std::ostream* os) {
    *os << c.name;
}

class LrzszSenders : public PeerPortTest<SenderCase> {
  protected:
    LrzszSenders() : PeerPortTest(kPort) {}
};

// XMODEM has no size: the file is the sent data followed by the sender's
// pad bytes (0x1A) up to the end of the last block.
::testing::AssertionResult paddedCopy(const std::string& got, const std::string& sent) {
    if (got.size() < sent.size() || got.compare(0, sent.size(), sent) != 0) {
        return ::testing::AssertionFailure()
               << "the first " << sent.size() << " bytes differ (got " << got.size() << ")";
    }
    std::size_t pad = got.size() - sent.size();
    if (got.size() % 128 != 0 || pad >= 1024) {
        return ::testing::AssertionFailure() << "padding of " << pad << " bytes to " << got.size();
    }
    if (got.find_first_not_of('\x1A', sent.size()) != std::string::npos) {
        return ::testing::AssertionFailure() << "padding holds other bytes than 0x1A";
    }
    return ::testing::AssertionSuccess();
}

// The python3-xmodem sender: a script of this directory run by the system's
// python (the one that has the Debian module).
const char kPython[] = "/usr/bin/python3";
const std::string kPythonPeer = std::string(TEST_KIT_DIR) + "/xmodem_peer.py";

std::string senderProgram(const char* program) {
    if (std::string(program) != kPython) return findProgram(program);
    bool haveModule = std::system("/usr/bin/python3 -c 'import xmodem' 2>/dev/null") == 0;
    return haveModule ? kPython : "";
}

TEST_P(LrzszSenders, DeliverFilesByteForByte) {
    const SenderCase& c = GetParam();
    std::string program = senderProgram(c.program);
    if (program.empty() || findProgram("socat").empty()) {
        if (underCi()) FAIL() << c.program << " or socat is missing";
        GTEST_SKIP() << c.program << " or socat is not installed";
    }
    testsupport::runRetryingPeerCrashes([&](bool& peerCrashed) {
        TempDir temp;
        std::string source = temp.sub("source"), target = temp.sub("target");
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        uint32_t seed = 11;
        for (const SenderFile& f : c.files) {
            writeFile(source + "/" + f.name, randomBytes(f.size, seed++));
            argv.push_back(f.name);
        }

        SocatPair pair(temp.path(), PeerLine::Pty);
        ASSERT_TRUE(pair.ready()) << "socat gave no pty pair";
        ASSERT_EQ(OpenPort(kPort, pair.ourEnd().c_str(), 115200), 0);
        PeerProcess peer(argv, source, pair, temp.path() + "/peer.log");
        ASSERT_TRUE(peer.started());

        ASSERT_GT(bkSetString(kPort, ':', target.c_str()), 1);
        const char* name = c.batch ? nullptr : c.files[0].name.c_str();
        ASSERT_EQ(bkStartRx(kPort, name, c.ncg, c.batch ? 1 : 0), 1);
        peerCrashed = !finishRun(peer, temp.path() + "/peer.log");
        if (peerCrashed) return;
        for (const SenderFile& f : c.files) {
            std::string sent = readFile(source + "/" + f.name);
            std::string got = readFile(target + "/" + f.name);
            if (c.batch) {
                EXPECT_TRUE(got == sent)
                    << f.name << ": " << got.size() << " bytes of " << sent.size();
            } else {
                EXPECT_TRUE(paddedCopy(got, sent)) << f.name;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Interop, LrzszSenders,
    ::testing::Values(
        SenderCase{"SxChecksum", "sx", {"-q"}, 0x15, false, {{"plain.bin", 40000}}},
        SenderCase{"SxCrc", "sx", {"-q"}, 'C', false, {{"crc.bin", 33333}}},
        SenderCase{"Sx1K", "sx", {"-q", "-k"}, 'C', false, {{"onek.bin", 70001}}},
        SenderCase{"SbBatch",
                   "sb",
                   {"-q"},
                   'C',
                   true,
                   {{"first.bin", 50000}, {"empty.bin", 0}, {"whole.bin", 8192}, {"tail.bin", 1}}},
        SenderCase{
            "Sb1KBatch", "sb", {"-q", "-k"}, 'C', true, {{"big.bin", 200000}, {"small.bin", 100}}},
        SenderCase{"PythonXmodem",
                   kPython,
                   {kPythonPeer, "send", "xmodem"},
                   0x15,
                   false,
                   {{"python.bin", 20000}}},
        SenderCase{"PythonXmodem1K",
                   kPython,
                   {kPythonPeer, "send", "xmodem1k"},
                   'C',
                   false,
                   {{"python1k.bin", 30001}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace interop
