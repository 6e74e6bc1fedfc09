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
    std::string expected;  // content of "f.bin" afterwards ("-" none)
    int32_t options = 0;
};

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
    std::filesystem::path file = std::filesystem::path(dir_) / "f.bin";
    if (!c.existing.empty()) writeAll(file, c.existing);
    ASSERT_EQ(zmStartRx(kPort, c.options), 1);
    play(c.steps, 2);
    EXPECT_EQ(framesIn(line_->transcript()), c.answers);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_RESULT), c.result) << messages(kPort);
    EXPECT_EQ(zmGetParameter(kPort, ZM_GET_FILES_DONE), c.filesDone);
    if (c.expected == "-") {
        EXPECT_FALSE(std::filesystem::exists(file));
    } else {
        EXPECT_EQ(readAll(file), c.expected);
    }
}

const std::string kZrinit = "ZRINIT/" + std::to_string(kOurFlags);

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
};
INSTANTIATE_TEST_SUITE_P(Receiver, ReceiveTranscripts, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zmtest
