// SPDX-License-Identifier: MIT
// The types of every export as released, checked at compile time: a changed
// parameter list or result of a released call is an ABI break that the
// symbols file cannot see (a C symbol carries no types). A library whose
// SOVERSION moved (cmake/Versions.cmake) is no longer held to its old list;
// a release that adds calls adds their lines here.
#include <cstdint>
#include <type_traits>

#include "block_transfer/bkt64.h"
#include "modem_dialogue/dlr64.h"
#include "serial_port/plk64.h"
#include "text_transfer/tln64.h"
#include "zmodem/zmt64.h"

// Compares the declared type of each listed call with the type written beside it, entirely at
// compile time, so nothing here runs. The match is exact: a changed const, integer width,
// parameter count or return type stops the build with the call's name, and so does a declaration
// that has gone. Each library has its own block, compiled only while its SOVERSION macro is 1.
#define RELEASED(function, type) \
    static_assert(std::is_same_v<decltype(&function), type>, #function " changed its type")

#if PLK64_SOVERSION == 1
// The macro must be visible here through the includes or the build, because an undefined name
// counts as 0 in #if and would skip the whole block silently.
RELEASED(GetChar, int32_t (*)(int32_t));
RELEASED(PutChar, int32_t (*)(int32_t, int32_t));
RELEASED(GetBlock, int32_t (*)(int32_t, void*, int32_t));
// Const marks the direction: PutBlock only reads the caller's buffer, while GetBlock and PeekBlock
// take a writable one.
RELEASED(PutBlock, int32_t (*)(int32_t, const void*, int32_t));
RELEASED(RxQue, int32_t (*)(int32_t));
RELEASED(TxQue, int32_t (*)(int32_t));
RELEASED(CTS, int32_t (*)(int32_t));
RELEASED(RxFlush, int32_t (*)(int32_t));
RELEASED(TxFlush, int32_t (*)(int32_t));
RELEASED(OpenPort, int32_t (*)(int32_t, const char*, int32_t));
RELEASED(ConnectPorts, int32_t (*)(int32_t, int32_t, int32_t));
RELEASED(ClosePort, int32_t (*)(int32_t));
RELEASED(SetRTS, int32_t (*)(int32_t, int32_t));
RELEASED(SetQueueSizes, int32_t (*)(int32_t, int32_t, int32_t));
// The last parameter is unsigned, unlike the other numbers in this block; int32_t would be a
// different type and fail.
RELEASED(SetLineFaults, int32_t (*)(int32_t, int32_t, int32_t, uint32_t));
RELEASED(OverrunCount, int32_t (*)(int32_t));
// The two intptr_t parameters are as wide as a pointer. On a 64-bit target, narrowing them to
// int32_t would cut off half the value.
RELEASED(OpenPortOnHandles, int32_t (*)(int32_t, intptr_t, intptr_t, int32_t));
RELEASED(PeekBlock, int32_t (*)(int32_t, void*, int32_t));
RELEASED(SetLineFormat, int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t));
RELEASED(WaitPorts, int32_t (*)(const int32_t*, int32_t, int32_t, int32_t));
RELEASED(WaitPortsReady, int32_t (*)(const int32_t*, int32_t, int32_t, int32_t, int32_t*));
RELEASED(SetWriteGathering, int32_t (*)(int32_t, int32_t));
RELEASED(SetBreak, int32_t (*)(int32_t, int32_t));
#endif

#if BKT64_SOVERSION == 1
RELEASED(bkAcquire, int32_t (*)(int32_t, int32_t));
RELEASED(bkRelease, int32_t (*)(void));
RELEASED(bkStartTx, int32_t (*)(int32_t, const char*, int32_t, int32_t));
// The third parameter is a single char passed by value, between the name and the last number.
RELEASED(bkStartRx, int32_t (*)(int32_t, const char*, char, int32_t));
RELEASED(bkAbort, int32_t (*)(int32_t));
RELEASED(bkGetParameter, int32_t (*)(int32_t, int32_t));
RELEASED(bkSetParameter, int32_t (*)(int32_t, int32_t, int32_t));
RELEASED(bkGetMessage, int32_t (*)(int32_t, char*, int32_t));
RELEASED(bkGetFileName, int32_t (*)(int32_t, char*, int32_t));
RELEASED(bkSetString, int32_t (*)(int32_t, int32_t, const char*));
RELEASED(bkDebug, int32_t (*)(int32_t));
RELEASED(bkDriver, int32_t (*)(int32_t));
#endif

#if TLN64_SOVERSION == 1
// Most calls in this block carry no port or slot number: tlAbort and tlDriver take nothing at all,
// unlike bkAbort and bkDriver.
RELEASED(tlInit, int32_t (*)(int32_t, int32_t, int32_t));
RELEASED(tlStartTx, int32_t (*)(const char*, int32_t, int32_t, int32_t));
RELEASED(tlStartRx, int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t));
RELEASED(tlAbort, int32_t (*)(void));
RELEASED(tlDriver, int32_t (*)(void));
RELEASED(tlGetParameter, int32_t (*)(int32_t));
RELEASED(tlGetMessage, int32_t (*)(char*, int32_t));
RELEASED(tlGetFileName, int32_t (*)(char*, int32_t));
#endif

#if DLR64_SOVERSION == 1
RELEASED(dlSendTo, int32_t (*)(int32_t, int32_t, const char*));
RELEASED(dlQuiet, int32_t (*)(int32_t, int32_t));
RELEASED(dlWaitFor, int32_t (*)(int32_t, int32_t, const char*));
RELEASED(dlResult, int32_t (*)(int32_t));
RELEASED(dlDriver, int32_t (*)(int32_t));
RELEASED(dlBreak, int32_t (*)(int32_t));
// Takes intptr_t, where bkDebug and zmDebug take int32_t, so these lines cannot be copied from one
// block to another.
RELEASED(dlDebug, int32_t (*)(intptr_t));
#endif

#if ZMT64_SOVERSION == 1
RELEASED(zmAcquire, int32_t (*)(int32_t, int32_t));
RELEASED(zmRelease, int32_t (*)(void));
RELEASED(zmStartTx, int32_t (*)(int32_t, const char*, int32_t));
// Has no file name parameter, unlike bkStartRx and tlStartRx.
RELEASED(zmStartRx, int32_t (*)(int32_t, int32_t));
RELEASED(zmAbort, int32_t (*)(int32_t));
RELEASED(zmGetParameter, int32_t (*)(int32_t, int32_t));
RELEASED(zmSetParameter, int32_t (*)(int32_t, int32_t, int32_t));
RELEASED(zmGetMessage, int32_t (*)(int32_t, char*, int32_t));
RELEASED(zmGetFileName, int32_t (*)(int32_t, char*, int32_t));
RELEASED(zmSetString, int32_t (*)(int32_t, int32_t, const char*));
RELEASED(zmDebug, int32_t (*)(int32_t));
RELEASED(zmDriver, int32_t (*)(int32_t));
#endif
