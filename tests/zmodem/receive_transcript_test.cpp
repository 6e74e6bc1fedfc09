// SPDX-License-Identifier: MIT
// The receiver driven call by call on the scripted line and the virtual
// clock: what the sender's frames make it answer, what it writes, and how it
// ends. Cases are data: the sender's side, the frames we answer, the result
// and the file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"
#include "tests/zmodem/frame_script.h"
#include "tests/zmodem/scripted_port.h"
#include "tests/zmodem/zmodem_pair.h"
#include "transfer_common/crc32.h"
#include "zmodem/zmt64.h"

namespace zmtest {
namespace {

using namespace zmt;

constexpr int32_t kPort = 3;
// rz's ZRINIT flags: full duplex, overlapped I/O, CRC-32.
constexpr int kOurFlags = 0x23;

struct Step {
    std::string in;   // what the sender sends now
    uint32_t waitMs;  // virtual time that passes after it (one call a millisecond)
};

struct ReceiveCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> answers;  // our frames, in order ("CAN": our abort sequence)
    int32_t result;
    int32_t filesDone;
    std::string existing;  // content of "f.bin" before the start ("" none)
    std::string expected;  // content of the file afterwards ("-" none)
    int32_t options = 0;
    std::string file = "f.bin";  // the file whose content is expected
};

// "existing" and "expected" of a directory in the file's place.
const std::string kDirectory = "<dir>";

void PrintTo(const ReceiveCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kHello = "hello, world";
// ZFILE fields: size, time (octal), mode (octal).
const std::string kHelloFields = "12 13734567 100644";

class ReceiveTranscripts : public ScriptedPortTest<ReceiveCase> {
  protected:
    ReceiveTranscripts() : ScriptedPortTest(kPort, 30) {}
};

TEST_P(ReceiveTranscripts, AnswersAndEnds) {
    const ReceiveCase& c = GetParam();
    std::filesystem::path held = std::filesystem::path(dir_) / "f.bin";
    std::filesystem::path file = std::filesystem::path(dir_) / c.file;
    if (c.existing == kDirectory) {
        std::filesystem::create_directory(held);
    } else if (!c.existing.empty()) {
        writeAll(held, c.existing);
    }
    ASSERT_EQ(zmStartRx(kPort, c.options), 1);
    play(c.steps, 2);
    EXPECT_EQ(framesIn(line_->transcript()), c.answers) << messages(kPort);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), c.result) << messages(kPort);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_FILES_DONE), c.filesDone);
    if (c.expected == "-") {
        EXPECT_FALSE(std::filesystem::exists(file));
    } else if (c.expected == kDirectory) {
        EXPECT_TRUE(std::filesystem::is_directory(file));
    } else {
        EXPECT_EQ(readAll(file), c.expected);
    }
}

const std::string kZrinit = "ZRINIT/" + std::to_string(kOurFlags);

// The steps, then one more step n times.
std::vector<Step> withRepeats(std::vector<Step> steps, const Step& step, int n) {
    for (int i = 0; i < n; ++i) steps.push_back(step);
    return steps;
}

// The sender's answer to ZCRC: the CRC-32 of its first bytes.
std::string crcAnswer(const std::string& bytes) {
    Frames frames;  // builds the CRC tables
    return frames.binary(kZcrc,
                         xfer::crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
const std::string kRestOfHello =
    Frames().binary(kZdata, 5).data(kHello.substr(5), kZcrce).binary(kZeof, 12);
const std::string kWholeHello = Frames().binary(kZdata, 0).data(kHello, kZcrce).binary(kZeof, 12);
const std::string kEnd = Frames().hex(kZfin).raw("OO");
// Only Windows cuts names at '\\' and ':'.
#ifdef _WIN32
const char* const kColonName = "b.bin";
#else
const char* const kColonName = "10:30 a\\b.bin";
#endif

const ReceiveCase kReceiveCases[] = {
    {"OneFile",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data(kHello, kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin), 5},
      {"OO", 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"NameIsCutToItsLastComponent",
     {{Frames().file("../../etc/f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data(kHello, kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"DotDotIsRefused",
     {{Frames().file("..", kHelloFields), 5}, {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "",
     "-"},
    {"ControlCharacterIsRefused",
     {{Frames().file("f\x1b.bin", kHelloFields), 5}, {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "",
     "-"},
    {"ExistingFileIsSkipped",
     {{Frames().file("f.bin", kHelloFields), 5}, {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "old",
     "old"},
    {"ExistingFileIsReplacedWhenAsked",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data(kHello, kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "old content that is longer",
     kHello,
     ZM_RX_OVERWRITE},
    {"ShorterFileIsContinued",
     {{Frames().file("f.bin", kHelloFields, kConvertResume), 5},
      {Frames().binary(kZdata, 5).data(kHello.substr(5), kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@5", kZrinit, "ZFIN@0"},
     0,
     1,
     kHello.substr(0, 5),
     kHello},
    {"DataAtAnotherPositionIsAskedAgain",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 4).data("o, world", kZcrce), 5},
      {Frames().binary(kZdata, 0).data(kHello, kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@0", "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"DamagedSubpacketIsSentAgain",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data("hello", kZcrcg).data(", wor", kZcrcg).damageLast(), 5},
      {Frames().binary(kZdata, 5).data(", world", kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@0", "ZRPOS@5", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"ZcrcqAndZcrcwAreAcknowledged",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data("hello", kZcrcq).data(", wor", kZcrcw), 5},
      {Frames().binary(kZdata, 10).data("ld", kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZRPOS@0", "ZACK@5", "ZACK@10", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"EofAtAnotherPositionIsIgnored",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data("hello", kZcrce).binary(kZeof, 12), 5},
      {Frames().hex(kZfin), 5}},
     {kZrinit, "ZRPOS@0", "TXFLUSH", "CAN"},
     ZM_FILE_INCOMPLETE,
     0,
     "",
     "hello"},
    {"ZsinitIsAcknowledged",
     {{Frames().hexFlags(kZsinit, kTescctl).data(std::string(1, '\0'), kZcrcw), 5},
      {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, "ZACK@1", "ZFIN@0"},
     0,
     0,
     "",
     "-"},
    {"CancelSequence",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).data("hel", kZcrcg).raw(std::string(8, '\x18')), 5}},
     {kZrinit, "ZRPOS@0"},
     ZM_CANCELLED,
     0,
     "",
     "hel"},
    {"SilentSenderNeverStarts",
     {{"", 31000}},
     {kZrinit, kZrinit, kZrinit, "TXFLUSH", "CAN"},
     ZM_NO_STARTUP,
     0,
     "",
     "-"},
    {"RepeatedZrqinitGetsZrinitAgain",
     {{Frames().hex(kZrqinit), 5}, {Frames().hex(kZfin).raw("OO"), 5}},
     {kZrinit, kZrinit, "ZFIN@0"},
     0,
     0,
     "",
     "-"},
    // The sender asks for a CRC check before continuing (sz -rr): only
    // bytes that match are continued.
    {"CheckedFileIsContinued",
     {{Frames().file("f.bin", kHelloFields, kConvertResume, kManageCrc), 5},
      {crcAnswer("hello"), 5},
      {kRestOfHello, 5},
      {kEnd, 5}},
     {kZrinit, "ZCRC@5", "ZRPOS@5", kZrinit, "ZFIN@0"},
     0,
     1,
     "hello",
     kHello},
    {"DifferentFileIsNotContinued",
     {{Frames().file("f.bin", kHelloFields, kConvertResume, kManageCrc), 5},
      {crcAnswer("hello"), 5},
      {kEnd, 5}},
     {kZrinit, "ZCRC@5", "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "HELLO",
     "HELLO"},
    {"DifferentFileStartsOverWhenReplacing",
     {{Frames().file("f.bin", kHelloFields, kConvertResume, kManageCrc), 5},
      {crcAnswer("hello"), 5},
      {kWholeHello, 5},
      {kEnd, 5}},
     {kZrinit, "ZCRC@5", "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "HELLO",
     kHello,
     ZM_RX_OVERWRITE},
    {"SameFileIsSkippedAfterTheCheck",
     {{Frames().file("f.bin", kHelloFields, 0, kManageCrc), 5}, {crcAnswer(kHello), 5}, {kEnd, 5}},
     {kZrinit, "ZCRC@12", "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     kHello,
     kHello,
     ZM_RX_OVERWRITE},
    // The sender's other requests about a file we hold, within our options.
    {"ProtectedFileIsKept",
     {{Frames().file("f.bin", kHelloFields, 0, kManageProtect), 5}, {kEnd, 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "old",
     "old",
     ZM_RX_OVERWRITE},
    {"RenamedBesideTheOldFile",
     {{Frames().file("f.bin", kHelloFields, 0, kManageRename), 5}, {kWholeHello, 5}, {kEnd, 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "old",
     kHello,
     0,
     "f.bin.1"},
    {"AppendedWhenReplacingIsAllowed",
     {{Frames().file("f.bin", kHelloFields, 0, kManageAppend), 5}, {kWholeHello, 5}, {kEnd, 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "old",
     "old" + kHello,
     ZM_RX_OVERWRITE},
    {"AppendingNeedsLeaveToReplace",
     {{Frames().file("f.bin", kHelloFields, 0, kManageAppend), 5}, {kEnd, 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "old",
     "old"},
    {"NotNewerIsKept",
     {{Frames().file("f.bin", kHelloFields, 0, kManageNewer), 5}, {kEnd, 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "old",
     "old",
     ZM_RX_OVERWRITE},
    {"DamagedHeaderIsAskedForAtOnce",
     {{Frames().file("f.bin", kHelloFields), 5},
      {Frames().binary(kZdata, 0).damageLast(), 5},
      {kWholeHello, 5},
      {kEnd, 5}},
     {kZrinit, "ZRPOS@0", "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    // The ZDATA header was lost whole: more data than could have been on
    // its way comes without one, and the receiver asks again at once.
    {"LostHeaderIsAskedForAgain",
     {{Frames().file("f.bin", kHelloFields), 5},
      {std::string(70000, 'x'), 5},
      {kWholeHello, 5},
      {kEnd, 5}},
     {kZrinit, "ZRPOS@0", "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello},
    {"DataFromElsewhereWithoutEndRunsOutOfTries",
     withRepeats({{Frames().file("f.bin", kHelloFields), 5}},
                 {Frames().binary(kZdata, 4).data("o, world", kZcrce), 1}, 11),
     {kZrinit, "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "ZRPOS@0",
      "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "ZRPOS@0", "TXFLUSH", "CAN"},
     ZM_RETRY_LIMIT,
     0,
     "",
     ""},
    {"FileOf4GiBIsSkipped",
     {{Frames().file("f.bin", "4294967296 13734567 100644"), 5}, {kEnd, 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     "",
     "-"},
    {"DirectoryOfTheNameIsSkipped",
     {{Frames().file("f.bin", kHelloFields), 5}, {kEnd, 5}},
     {kZrinit, "ZSKIP@0", "ZFIN@0"},
     0,
     0,
     kDirectory,
     kDirectory,
     ZM_RX_OVERWRITE},
    {"ColonAndBackslashAreLettersOfTheName",
     {{Frames().file("10:30 a\\b.bin", kHelloFields), 5}, {kWholeHello, 5}, {kEnd, 5}},
     {kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"},
     0,
     1,
     "",
     kHello,
     0,
     kColonName},
    {"AnnouncedCommandIsRefused",
     {{Frames().hexFlags(kZrqinit, kZcommand), 5},
      {Frames().binary(kZcommand).data(std::string("ls\0", 3), kZcrcw), 5}},
     {kZrinit, "TXFLUSH", "CAN"},
     ZM_COMMAND_REFUSED,
     0,
     "",
     "-"},
    {"CommandIsRefused",
     {{Frames().binary(kZcommand).data(std::string("ls\0", 3), kZcrcw), 5}},
     {kZrinit, "TXFLUSH", "CAN"},
     ZM_COMMAND_REFUSED,
     0,
     "",
     "-"},
};
INSTANTIATE_TEST_SUITE_P(Receiver, ReceiveTranscripts, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The receiver driven by hand, for what a table of steps cannot say.
class ReceiveAlone : public ScriptedPortTest<int> {
  protected:
    ReceiveAlone() : ScriptedPortTest(kPort, 30) {}
    void drive(int ms) {
        for (int i = 0; i < ms; ++i) {
            zmDriver(kPort);
            zmDriver(kPort);
            clock_.advance(1);
        }
    }
};

// The machine stalls past the deadline while a whole subpacket (more than
// one read's worth) arrives: it is read and taken, not answered with
// another ZRPOS.
TEST_F(ReceiveAlone, DataThatCameDuringAStallIsTakenBeforeTheDeadline) {
    const std::string data(8192, 'x');
    ASSERT_EQ(zmStartRx(kPort, 0), 1);
    line_->feed(Frames().file("f.bin", "8192 13734567 100644").str());
    drive(5);
    // The ZDATA header comes first; the subpacket arrives while we stall.
    std::string frames = Frames().binary(kZdata, 0).data(data, kZcrce).binary(kZeof, 8192);
    line_->feed(frames.substr(0, 20));
    drive(1);
    line_->feed(frames.substr(20));
    clock_.advance(15000);
    drive(5);
    line_->feed(kEnd);
    drive(5);
    EXPECT_EQ(framesIn(line_->transcript()),
              (std::vector<std::string>{kZrinit, "ZRPOS@0", kZrinit, "ZFIN@0"}));
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), 0) << messages(kPort);
    EXPECT_TRUE(readAll(std::filesystem::path(dir_) / "f.bin") == data) << "the 8192 bytes arrived";
}

// A port that takes nothing for a while (a sender that does not read)
// while thousands of ZCRCQ ask for ZACKs: what waits is kept bounded, and
// the receiver's later frames still go once the port takes output again.
TEST_F(ReceiveAlone, LaterFramesStillGoAfterTheOutputWasStuck) {
    ASSERT_EQ(zmStartRx(kPort, 0), 1);
    std::string header = Frames().binary(kZdata, 0);
    std::string emptyZcrcq =
        Frames().binary(kZdata, 0).data("", kZcrcq).str().substr(header.size());
    std::string data = header;
    for (int i = 0; i < 3000; ++i) data += emptyZcrcq;
    data += Frames().binary(kZdata, 0).data(kHello, kZcrce).str().substr(header.size());
    data += Frames().binary(kZeof, 12).str();
    std::vector<Step> steps{{Frames().file("f.bin", kHelloFields), 5}, {data, 2000}, {kEnd, 5}};
    int32_t state = zmDriver(kPort);
    line_->feed(steps[0].in);
    for (int i = 0; i < 10 && state > 0; ++i) state = zmDriver(kPort);
    line_->failNext(testsupport::LineCall::PutBlock, -105, 5000);
    play(std::vector<Step>(steps.begin() + 1, steps.end()), 2);
    std::vector<std::string> frames = framesIn(line_->transcript());
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(frames.end() - 2, frames.end()),
              (std::vector<std::string>{kZrinit, "ZFIN@0"}));
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), 0) << messages(kPort);
    EXPECT_EQ(readAll(std::filesystem::path(dir_) / "f.bin"), kHello);
}

}  // namespace
}  // namespace zmtest
