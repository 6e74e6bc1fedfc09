/* SPDX-License-Identifier: MIT */
// What WaitPorts sleeps on while no port is ready: descriptors to poll (on
// POSIX), event handles (on Windows) and the platform tick by which a port
// wants to be looked at again. Each backend adds its part in prepareWait; the
// sleep itself is the one piece written per operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace plk {

class WaitSet {
  public:
    struct Descriptor {
        int fd;
        bool read;
        bool write;
    };

    // The platform tick at which this round's look began, read once for all
    // its ports.
    void setNow(uint32_t tick) { now_ = tick; }
    uint32_t now() const { return now_; }

    void addDescriptor(int fd, bool read, bool write) { descriptors_.push_back({fd, read, write}); }
    void addHandle(void* handle) { handles_.push_back(handle); }
    // The earliest of the ticks asked for is kept.
    void lookAgainAt(uint32_t tick) {
        if (!hasLookAgain_ || platform::tickIsBefore(tick, lookAgainTick_)) lookAgainTick_ = tick;
        hasLookAgain_ = true;
        if (!portHasLookAgain_ || platform::tickIsBefore(tick, portLookAgainTick_)) {
            portLookAgainTick_ = tick;
        }
        portHasLookAgain_ = true;
    }

    // One port's part of the set begins: from here until the next call,
    // portAddedSources and portLookAgain tell what that port asked for.
    void beginPort() {
        portSources_ = descriptors_.size() + handles_.size();
        portHasLookAgain_ = false;
    }
    // The port added a descriptor or handle: only the kernel knows when it
    // becomes ready.
    bool portAddedSources() const { return descriptors_.size() + handles_.size() != portSources_; }
    bool portHasLookAgain() const { return portHasLookAgain_; }
    uint32_t portLookAgainTick() const { return portLookAgainTick_; }

    bool hasLookAgain() const { return hasLookAgain_; }
    uint32_t lookAgainTick() const { return lookAgainTick_; }

    // Empties the set for the next round. Descriptors found broken stay
    // remembered for the rest of the wait.
    void clear();

    // Sleeps up to ms milliseconds, or less when a descriptor or handle of
    // the set becomes ready. True when something woke it before the time
    // was up, false when the time ran out. A descriptor that reports a
    // hang-up or an error is left out from then on: it would wake every
    // sleep at once while its port has nothing new to offer.
    bool sleep(uint32_t ms);

  private:
    bool broken(int fd) const;

    std::vector<Descriptor> descriptors_;
    std::vector<void*> handles_;
    std::vector<int> brokenDescriptors_;
    uint32_t now_ = 0;
    bool hasLookAgain_ = false;
    uint32_t lookAgainTick_ = 0;
    std::size_t portSources_ = 0;
    bool portHasLookAgain_ = false;
    uint32_t portLookAgainTick_ = 0;
};

}  // namespace plk
