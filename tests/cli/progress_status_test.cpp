// SPDX-License-Identifier: MIT
// What the progress line says while the other end pauses: a sender whose
// receiver takes its time after packet 0 (U-Boot waits about 4 s before it
// asks for the data) reads "waiting for the receiver", not "0 B  0%".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "block_transfer/bkt64.h"
#include "cli/block/block_end.h"
#include "cli/progress.h"
#include "serial_port/plk64.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr char kAck = 0x06;
// The sender's wait for the receiver's startup character, and for an answer.
constexpr int32_t kAwaitStartup = 203;
constexpr int32_t kAwaitAck = 213;

// The line a Lines-mode board prints for one lane.
std::string rendered(const cli::LaneStatus& status) {
    std::FILE* out = std::tmpfile();
    std::string text;
    {
        cli::ProgressBoard board(cli::ProgressBoard::Mode::Lines, out);
        int lane = board.addLane("send");
        board.update(lane, status);
        board.render(true);
    }
    std::rewind(out);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    std::fclose(out);
    return text;
}

class ProgressStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(bkAcquire(0, 0), 0);
        line_ = &testsupport::openScriptedLine(0);
        dir_ = testsupport::makeTempDir("progress_");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        bkAbort(0);
        bkRelease();
        ClosePort(0);
        std::remove((dir_ + "/image.bin").c_str());
        std::remove(dir_.c_str());
    }

    // Steps the end until it reaches state (or 200 steps pass), 10 ms of
    // the virtual clock apart (the first packet's check bytes are held).
    void stepTo(cli::BlockEnd& end, int32_t state) {
        for (int i = 0; i < 200 && end.state() != state; ++i) {
            clock_.advance(10);
            end.step();
        }
        ASSERT_EQ(end.state(), state);
    }

    testsupport::VirtualClock clock_{1000};
    testsupport::ScriptedLine* line_ = nullptr;
    std::string dir_;
};

TEST_F(ProgressStatus, SenderSaysItWaitsForTheReceiverThroughItsPauses) {
    std::string path = dir_ + "/image.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(std::string(3000, 'x').c_str(), f);
    std::fclose(f);

    ASSERT_GT(bkSetString(0, ':', dir_.c_str()), 1);
    cli::BlockEnd end(0, cli::BlockEnd::Role::Sender, true);
    end.startSend("image.bin", true);
    stepTo(end, kAwaitStartup);
    cli::LaneStatus first = end.laneStatus();
    EXPECT_EQ(first.fileName, "image.bin");
    EXPECT_EQ(first.phase, "waiting for the receiver");

    // Packet 0 acknowledged: the receiver pauses before it asks for the data.
    line_->feed("C");
    stepTo(end, kAwaitAck);
    line_->feed(std::string(1, kAck));
    stepTo(end, kAwaitStartup);
    cli::LaneStatus paused = end.laneStatus();
    EXPECT_EQ(paused.phase, "waiting for the receiver");
    std::string shown = rendered(paused);
    EXPECT_NE(shown.find("send: image.bin  waiting for the receiver"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("0%"), std::string::npos) << shown;

    // Data moving: the figures again.
    line_->feed("C");
    stepTo(end, kAwaitAck);
    cli::LaneStatus moving = end.laneStatus();
    EXPECT_EQ(moving.phase, "");
    EXPECT_NE(rendered(moving).find("of 2.9 KiB"), std::string::npos) << rendered(moving);
}

}  // namespace
