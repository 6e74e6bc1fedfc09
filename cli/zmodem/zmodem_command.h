/* SPDX-License-Identifier: MIT */
// serialxfer send -p zmodem / receive -p zmodem: ZMT64 on a tty device, or
// both ends over the virtual null-modem (--loopback).
#pragma once

#include <cstddef>
#include <functional>

#include "cli/commands.h"
#include "cli/line.h"
#include "cli/options.h"

namespace cli {

// True when the words choose ZMODEM (-p zmodem, --protocol zmodem or
// --protocol=zmodem).
bool wantsZmodem(const Args& words);

int runZmodemSend(const Args& words);
int runZmodemReceive(const Args& words);

// The ZMODEM end of a transfer that began as YMODEM (-p auto) and met a
// ZMODEM peer: runs on the line already open on port 0, where what the peer
// sent is still waiting. words are ZMODEM options without --loopback.
int runZmodemOnOpenLine(const Args& words, bool sending, OpenLine& line);

// The library's longest name; the send list keeps names to it.
constexpr size_t kMaxZmodemName = 255;

// The library-wide ZMODEM limits the options give (--time-unit,
// --startup-timeout, --subpacket, --window, --buffer) and the tool's retry
// limit: a peer that stops answering is given up after three waits of ten
// time units (30 s by default). Throws UsageError for a bad value.
void applyZmodemLimits(const ParsedArgs& args);

}  // namespace cli

namespace cli {

// What the caller of runZmodemInTerminal says after a driver round: go on,
// cancel the transfer, or end it here because nothing of it is left but its
// last courtesy (the receiver's wait for "OO", which would swallow what the
// far side prints next).
enum class RoundAnswer { GoOn, Cancel, Finished };

// A ZMODEM send (FILE... in words) or receive (--dir in words) on port 0,
// which the caller has opened and keeps open; quiet. eachRound is called after
// every driver round. Returns the exit status.
int runZmodemInTerminal(const Args& words, bool receiving,
                        const std::function<RoundAnswer()>& eachRound);

}  // namespace cli
