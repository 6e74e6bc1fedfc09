/* SPDX-License-Identifier: MIT */
// A clock that the test moves by hand. While one exists it serves the
// platform's ticks, sleeps and local time, so timing cases run in
// microseconds and never sleep for real.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

class VirtualClock : public platform::ClockSource {
  public:
    explicit VirtualClock(uint32_t startTick = 1000);
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    uint32_t tick() override { return now_; }
    void sleep(uint32_t ms) override;
    platform::LocalTime localTime() override { return localTime_; }

    void advance(uint32_t ms) { now_ += ms; }
    void set(uint32_t tick) { now_ = tick; }
    void setLocalTime(platform::LocalTime time) { localTime_ = time; }
    // When on, a sleep of n ms moves the clock on by n ms.
    void setSleepAdvances(bool on) { sleepAdvances_ = on; }

    const std::vector<uint32_t>& sleeps() const { return sleeps_; }
    int zeroSleeps() const;
    void clearSleeps() { sleeps_.clear(); }

  private:
    uint32_t now_;
    bool sleepAdvances_ = false;
    platform::LocalTime localTime_{12, 0, 0, 0};
    std::vector<uint32_t> sleeps_;
};

}  // namespace testsupport
