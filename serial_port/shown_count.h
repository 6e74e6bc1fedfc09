/* SPDX-License-Identifier: MIT */
// How many of a port's received characters the application has been shown
// (by RxQue, or a read that found nothing more): WaitPorts counts a port as
// ready to read only when more than that waits, so that a block that has
// partly arrived and been counted does not wake the application again and
// again until the rest comes.
#pragma once

#include <cstddef>

namespace plk {

class ShownCount {
  public:
    // RxQue answered waiting, or a read left waiting (then 0) characters.
    void shown(std::size_t waiting) { shown_ = waiting; }
    // A read took n characters.
    void taken(std::size_t n) { shown_ = shown_ > n ? shown_ - n : 0; }
    bool hasNew(std::size_t waiting) const { return waiting > shown_; }

  private:
    std::size_t shown_ = 0;
};

}  // namespace plk
