// serialxfer send -p zmodem / receive -p zmodem: ZMT64 on a tty device, or
// both ends over the virtual null-modem (--loopback).
#pragma once

#include <functional>

#include "cli/commands.h"

namespace cli {

// True when the words choose ZMODEM (-p zmodem, --protocol zmodem or
// --protocol=zmodem).
bool wantsZmodem(const Args& words);

int runZmodemSend(const Args& words);
int runZmodemReceive(const Args& words);

}  // namespace cli

namespace cli {

// What the caller of runZmodemOnOpenLine says after a driver round: go on,
// cancel the transfer, or end it here because nothing of it is left but its
// last courtesy (the receiver's wait for "OO", which would swallow what the
// far side prints next).
enum class RoundAnswer { GoOn, Cancel, Finished };

// A ZMODEM send (FILE... in words) or receive (--dir in words) on port 0,
// which the caller has opened and keeps open; quiet. eachRound is called after
// every driver round. Returns the exit status.
int runZmodemOnOpenLine(const Args& words, bool receiving,
                        const std::function<RoundAnswer()>& eachRound);

}  // namespace cli
