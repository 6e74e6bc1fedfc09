// SPDX-License-Identifier: MIT
// ZMT64 against lrzsz's sz and rz over pty pairs made by socat: our receiver
// with sz (defaults, -e, -8, -r and -rr continuing a file we hold part of),
// our sender with rz (defaults, rz -e, and continuing a file rz holds part
// of); a held part that differs is found by the CRC check and not continued.
// Each batch has an empty file, a name with blanks, every byte value with
// runs of ZDLE, XON, XOFF and 0xFF, and random data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/support/peer_crash_retry.h"
#include "tests/support/peer_process.h"
#include "tests/zmodem/zmodem_pair.h"
#include "zmodem/zmt64.h"

namespace zmtest {
namespace {

using interop::PeerLine;
using interop::PeerProcess;
using interop::SocatPair;
using interop::TempDir;

constexpr int32_t kPort = 9;
constexpr auto kTransferLimit = std::chrono::seconds(60);
constexpr auto kPeerLimit = std::chrono::seconds(15);
constexpr int64_t kSenderTime = 1234567890;  // 2009-02-13, given to each sent file

struct PeerFile {
    std::string name;
    std::string content;
    mode_t senderMode;
    mode_t receivedMode;  // by our receiver
};

// Each file's permissions at the sender, and what our receiver makes of them
// (no set-ID bits, nobody else writes, we read and write).
std::vector<PeerFile> batch() {
    return {
        {"empty.bin", "", 0600, 0600},
        {"name with blanks.txt", "text with\r\nlines\n", 0640, 0640},
        {"awkward.bin", awkwardBytes(), 04755, 0755},
        {"random.bin", randomBytes(300000, 3), 0666, 0644},
    };
}

struct PeerCase {
    const char* name;
    std::vector<std::string> options;  // of the peer program
    int32_t ourOptions;
    // Resume: the receiving side holds the first resumeAt bytes of random.bin.
    std::size_t resumeAt;
    // ... or resumeAt bytes that differ from them: the CRC check finds it and
    // the whole file is sent.
    bool partialDiffers = false;
    // The files went as text: how their line ends arrive.
    enum class LineEnds { AsSent, Lf, CrLf } lineEnds = LineEnds::AsSent;
};

// content with every CR LF as LF (Lf), or with a CR added before every LF
// that has none (CrLf).
std::string withLineEnds(const std::string& content, PeerCase::LineEnds ends) {
    std::string out;
    for (std::size_t i = 0; i < content.size(); ++i) {
        bool crOfCrLf = content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n';
        if (ends == PeerCase::LineEnds::Lf && crOfCrLf) continue;
        if (ends == PeerCase::LineEnds::CrLf && content[i] == '\n' &&
            (i == 0 || content[i - 1] != '\r'))
            out += '\r';
        out += content[i];
    }
    return out;
}

// What the receiving side holds of random.bin before the run.
std::string partialOf(const PeerCase& c) {
    std::string partial = batch()[3].content.substr(0, c.resumeAt);
    if (c.partialDiffers) {
        for (char& byte : partial) byte = static_cast<char>(byte ^ 0x5A);
    }
    return partial;
}

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

void setFileTime(const std::string& path) {
    struct timespec times[2] = {{kSenderTime, 0}, {kSenderTime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Drives our end to its end in real time; the last zmDriver result, or
// interop::kGaveUp when the time ran out (our end is then aborted).
int32_t driveUntilIdle(int32_t port, std::chrono::milliseconds limit) {
    auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int32_t result = zmDriver(port);
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() > giveUp) {
            zmAbort(port);
            return interop::kGaveUp;
        }
        if (RxQue(port) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

class LrzszZmodem : public ::testing::TestWithParam<PeerCase> {
  protected:
    void SetUp() override {
        ASSERT_EQ(zmAcquire(kPort, kPort), 0);
        zmDebug(1);
        zmSetParameter(0, ZM_SET_STARTUP_TIMEOUT, 20);
    }
    void TearDown() override {
        zmAbort(kPort);
        zmRelease();
        ClosePort(kPort);
        zmDebug(0);
        zmSetParameter(0, ZM_SET_STARTUP_TIMEOUT, 60);
    }

    bool peersPresent(const char* program) {
        program_ = interop::findProgram(program);
        if (!program_.empty() && !interop::findProgram("socat").empty()) return true;
        if (interop::underCi()) ADD_FAILURE() << program << " or socat is missing";
        return false;
    }

    // Drives our end, waits for the peer, and checks both ended well. False
    // when the peer crashed (the run is void).
    bool finishRun(PeerProcess& peer, const std::string& peerLog) {
        int32_t driven = driveUntilIdle(kPort, kTransferLimit);
        int peerStatus = peer.waitFor(kPeerLimit);
        std::string texts = messages(kPort);
        if (testsupport::peerCrashed(peerStatus)) {
            zmAbort(kPort);
            ClosePort(kPort);
            return false;
        }
        EXPECT_EQ(driven, 0) << texts;
        EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), 0) << texts;
        EXPECT_EQ(peerStatus, 0) << interop::readFile(peerLog);
        return true;
    }

    std::string program_;
};

// Every file of the batch arrived whole with the sender's time, and our end
// counted them (and said where it continued a file).
void expectDelivered(const std::string& target, const PeerCase& c, bool ourReceiver) {
    for (const PeerFile& f : batch()) {
        EXPECT_EQ(readAll(target + "/" + f.name), withLineEnds(f.content, c.lineEnds)) << f.name;
        struct stat st {};
        ASSERT_EQ(stat((target + "/" + f.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kSenderTime) << f.name << ": the sender's time applied";
        if (ourReceiver) {
            EXPECT_EQ(st.st_mode & 07777, f.receivedMode) << f.name << ": permissions";
        }
    }
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_FILES_DONE), 4);
    if (c.resumeAt > 0) {
        EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESUMED_AT),
                  c.partialDiffers ? 0 : static_cast<int32_t>(c.resumeAt))
            << messages(kPort);
    }
}

class FromSz : public LrzszZmodem {};
class ToRz : public LrzszZmodem {};

TEST_P(FromSz, DeliversTheBatch) {
    const PeerCase& c = GetParam();
    if (!peersPresent("sz")) GTEST_SKIP() << "sz or socat is not installed";
    testsupport::runRetryingPeerCrashes([&](bool& crashed) {
        TempDir temp;
        std::string source = temp.sub("source"), target = temp.sub("target");
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        for (const PeerFile& f : batch()) {
            writeAll(source + "/" + f.name, f.content);
            setFileTime(source + "/" + f.name);
            chmod((source + "/" + f.name).c_str(), f.senderMode);
            argv.push_back(f.name);
        }
        if (c.resumeAt > 0) writeAll(target + "/random.bin", partialOf(c));

        SocatPair pair(temp.path(), PeerLine::Pty);
        ASSERT_TRUE(pair.ready()) << "socat gave no pty pair";
        ASSERT_EQ(OpenPort(kPort, pair.ourEnd().c_str(), 115200), 0);
        ASSERT_GT(zmSetString(kPort, ':', target.c_str()), 1);
        ASSERT_EQ(zmStartRx(kPort, c.ourOptions), 1);
        PeerProcess peer(argv, source, pair, temp.path() + "/peer.log");
        ASSERT_TRUE(peer.started());
        if (!finishRun(peer, temp.path() + "/peer.log")) {
            crashed = true;
            return;
        }
        expectDelivered(target, c, true);
    });
}

const PeerCase kFromSzCases[] = {
    {"Defaults", {}, 0, 0},
    {"EscapeControl", {"-e"}, 0, 0},
    {"EightKBlocks", {"-8"}, 0, 0},
    {"WeAskForEscapes", {}, ZM_RX_ESCAPE_CONTROL, 0},
    {"ResumeWithR", {"-r"}, 0, 123457},
    {"ResumeCheckedWithRr", {"-rr"}, 0, 123457},
    {"DifferentPartialWithRrStartsOver", {"-rr"}, ZM_RX_OVERWRITE, 123457, true},
    // sz -a sends every LF as CR LF (one that has its CR already as it is);
    // ZM_RX_TEXT stores LF line ends, as rz -a does.
    {"TextWithA", {"-a"}, ZM_RX_TEXT, 0, false, PeerCase::LineEnds::Lf},
};
INSTANTIATE_TEST_SUITE_P(Lrzsz, FromSz, ::testing::ValuesIn(kFromSzCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ToRz, TakesTheBatch) {
    const PeerCase& c = GetParam();
    if (!peersPresent("rz")) GTEST_SKIP() << "rz or socat is not installed";
    testsupport::runRetryingPeerCrashes([&](bool& crashed) {
        TempDir temp;
        std::string source = temp.sub("source"), target = temp.sub("target");
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        std::string list;
        for (const PeerFile& f : batch()) {
            writeAll(source + "/" + f.name, f.content);
            setFileTime(source + "/" + f.name);
            list += (list.empty() ? "" : ",") + f.name;
        }
        if (c.resumeAt > 0) writeAll(target + "/random.bin", partialOf(c));

        // rz's last word is its ZFIN: on a socket, its exit cannot flush it away.
        SocatPair pair(temp.path(), PeerLine::Socket);
        ASSERT_TRUE(pair.ready()) << "socat gave no pty pair";
        ASSERT_EQ(OpenPort(kPort, pair.ourEnd().c_str(), 115200), 0);
        ASSERT_GT(zmSetString(kPort, ':', source.c_str()), 1);
        PeerProcess peer(argv, target, pair, temp.path() + "/peer.log");
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(zmStartTx(kPort, list.c_str(), c.ourOptions), 1);
        if (!finishRun(peer, temp.path() + "/peer.log")) {
            crashed = true;
            return;
        }
        expectDelivered(target, c, false);
    });
}

const PeerCase kToRzCases[] = {
    {"Defaults", {}, 0, 0},
    {"RzAsksForEscapes", {"-e"}, 0, 0},
    {"WeEscapeControl", {}, ZM_TX_ESCAPE_CONTROL, 0},
    {"WeAskToResumeUnchecked", {}, ZM_TX_RESUME | ZM_TX_RESUME_UNCHECKED, 65536},
    // rz answers the check by taking the whole file again, as for sz -rr.
    {"CheckedResumeIsSentWhole", {}, ZM_TX_RESUME, 65536, true},
    // As sz -a: rz keeps the CR LF line ends it is sent.
    {"WeSendText", {}, ZM_TX_TEXT, 0, false, PeerCase::LineEnds::CrLf},
};
INSTANTIATE_TEST_SUITE_P(Lrzsz, ToRz, ::testing::ValuesIn(kToRzCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
