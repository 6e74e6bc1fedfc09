/* SPDX-License-Identifier: MIT */
// Taking a serial device for this process the way terminal programs do, so
// that two programs never read the same line: an exclusive flock on the
// device, and a UUCP lock file (/var/lock/LCK..NAME holding the owner's pid
// as ten ASCII digits and a newline) where that directory can be written.
#pragma once

#include <string>

namespace cli {
namespace os {

class DeviceLock {
  public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes device, open as fd. Returns an empty text when it is ours now,
    // else who holds it ("picocom (pid 1234)") or why it could not be taken.
    std::string take(const std::string& device, int fd);
    // Lets the device go: removes our lock file (the flock ends with fd).
    void release();

  private:
    std::string lockFile_;  // our UUCP lock file, empty when none
};

// Removes the lock file of the device taken last; safe in a signal handler,
// for a process that ends without unwinding.
void dropDeviceLockFileNow();

}  // namespace os
}  // namespace cli
