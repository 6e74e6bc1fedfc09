/* SPDX-License-Identifier: MIT */
// The services the protocol libraries take from the operating system: files,
// ticks, sleep, local time, zeroed memory and bounded text formatting. One
// implementation per operating system lives in its own directory; protocol
// code includes only this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- Files -----------------------------------------------------------------
// Handles are above 0 on success and -1 on failure; 0 is never handed out, so
// callers may use 0 for "no file". No call ever waits: opening a FIFO, pipe or
// device cannot block, and the transfers get only what they can use.
// fileOpenRead opens only a regular file (-1 for a directory, FIFO, pipe,
// socket or device). fileCreate makes a regular file new and empty, replacing
// an existing one, or opens a character device such as the null device for
// writes that fail rather than wait; anything else gives -1.
int32_t fileOpenRead(const char* path);
int32_t fileCreate(const char* path);
int32_t fileRead(int32_t handle, void* buffer, int32_t count);         // bytes read or -1
int32_t fileWrite(int32_t handle, const void* buffer, int32_t count);  // bytes written or -1
enum class SeekFrom { Start, Current, End };
int64_t fileSeek(int32_t handle, int64_t offset, SeekFrom from);  // new position or -1
int32_t fileClose(int32_t handle);                                // 0 or -1
// From now on the handle's writes are gathered in memory and reach the file
// together, in one system write, when kGatheredBytes are held, before a read
// or seek, and at the close, so that a file received in small pieces costs a
// system call per few dozen pieces rather than per piece. A failed system
// write is answered by the call that made it: the fileWrite that filled the
// buffer, the seek, or fileClose, which then answers -1 although the handle
// is closed. False for a handle below 1 or when there is no memory (the
// writes then go out one by one, as before).
constexpr int32_t kGatheredBytes = 32768;
bool fileGatherWrites(int32_t handle);

// ---- Time ------------------------------------------------------------------
// A 32-bit millisecond tick that wraps after about 49.7 days. Compare ticks
// only through the helpers below, which stay right across the wrap as long as
// the two ticks are less than 2^31 ms apart.
uint32_t tickCount();
inline int32_t tickDifference(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}
inline bool tickIsBefore(uint32_t tick, uint32_t reference) {
    return tickDifference(tick, reference) < 0;
}
inline bool tickIsAfter(uint32_t tick, uint32_t reference) {
    return tickDifference(tick, reference) > 0;
}

// Sleeps for ms milliseconds; 0 gives up the rest of the time slice.
void sleepMs(uint32_t ms);

struct LocalTime {
    int hour;
    int minute;
    int second;
    int millisecond;
};
LocalTime localTime();

// Tests and benchmarks replace the system clock with one they drive
// themselves. The replacement serves tickCount, sleepMs and localTime until
// it is removed with nullptr.
class ClockSource {
  public:
    virtual ~ClockSource() = default;
    virtual uint32_t tick() = 0;
    virtual void sleep(uint32_t ms) = 0;
    virtual LocalTime localTime() = 0;
};
void setClockSource(ClockSource* source);

// ---- Memory ----------------------------------------------------------------
// A zero-filled block, or nullptr when memory cannot be had.
void* allocateZeroed(std::size_t size);
void releaseBlock(void* block);
// Test hook: after `successes` further allocations succeed, the following
// ones fail; a negative value switches failures off.
void failAllocationsAfter(int successes);

// ---- Text ------------------------------------------------------------------
// printf-style formatting into a fixed slot of slotSize bytes. A longer text
// is cut so that it and its terminating zero fit; nothing is ever written past
// the slot. Returns the number of characters stored.
int32_t formatText(char* slot, std::size_t slotSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The platform's directory separator, appended to directory prefixes.
char directorySeparator();

// True where some plain file names open devices instead (NUL, COM1, ... on
// Windows), so that a name received from the line must be checked for them.
bool deviceNamesReserved();

}  // namespace platform
