/* SPDX-License-Identifier: MIT */
// The exit statuses of serialxfer, one table for every subcommand so that
// scripts can rely on them. The help text lists the same values.
#pragma once

namespace cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitTransferFailed = 1,   // the library (or the peer) ended the transfer with an error
    kExitUsage = 2,            // bad arguments
    kExitDevice = 3,           // the serial device or virtual cable could not be opened
    kExitLocalFile = 4,        // a local file cannot be read or written
    kExitVerifyFailed = 5,     // demo: a received file differs from the original
    kExitTimedOut = 6,         // the other end never started, or a dial step got no answer
    kExitNotConfirmed = 7,     // every data packet acknowledged, the end (EOT) never was
    kExitReceiverStopped = 8,  // the receiver took some files, then stopped asking for more
    kExitSomeLinesFailed = 9,  // send/receive on many lines: one line or more failed
    kExitDialAnswerBase = 10,  // dial: 10 + k when an expect step recognised answer k >= 1
    kExitSignalBase = 128,     // 128 + signal number: interrupted (130 for Ctrl-C)
};

}  // namespace cli
