// SPDX-License-Identifier: MIT
#include "cli/zmodem/zmodem_watch.h"

#include "serial_port/plk64.h"

namespace cli {
namespace {

// ZPAD ZDLE 'B' and the frame type in hex: a hex header.
constexpr char kZrinitHeader[] =
    "*\x18"
    "B01";
// The literal is split after \x18 because B is a hex digit and would be read as part of the
// escape.
constexpr char kZrqinitHeader[] =
    "*\x18"
    "B00";
constexpr int32_t kLookBytes = 256;
// A header is five bytes long, so at least four must be carried over to recognize one cut between
// two looks.
constexpr std::size_t kKeptBytes = 8;

}  // namespace

ZmodemWatch::Seen ZmodemWatch::look(int32_t port) {
    char waiting[kLookBytes];
    int32_t n = PeekBlock(port, waiting, kLookBytes);
    if (n <= 0) return Seen::Nothing;
    std::string text = recent_ + std::string(waiting, static_cast<std::size_t>(n));
    // The tail is kept from the joined text, not just the new bytes, so a header arriving one byte
    // at a time still builds up over several calls.
    recent_ = text.substr(text.size() > kKeptBytes ? text.size() - kKeptBytes : 0);
    ZmodemWatch::Seen seen = Seen::Nothing;
    findZmodemGreeting(text, &seen);
    return seen;
}

std::size_t findZmodemGreeting(const std::string& text, ZmodemWatch::Seen* seen) {
    std::size_t receiver = text.find(kZrinitHeader);
    std::size_t sender = text.find(kZrqinitHeader);
    *seen = ZmodemWatch::Seen::Nothing;
    if (receiver == std::string::npos && sender == std::string::npos) return std::string::npos;
    // npos is the largest size_t, so a greeting that was not found loses the comparison: receiver
    // at 3 and sender at npos gives the receiver. Both being npos was handled above, and two
    // different headers cannot start at the same place.
    bool receiverFirst = receiver < sender;
    *seen = receiverFirst ? ZmodemWatch::Seen::ZmodemReceiver : ZmodemWatch::Seen::ZmodemSender;
    return receiverFirst ? receiver : sender;
}

std::string zmodemAdvice(ZmodemWatch::Seen seen) {
    if (seen == ZmodemWatch::Seen::ZmodemReceiver)
        return "the other end is waiting for a ZMODEM transfer (its receiver sent the ZMODEM "
               "greeting): send again with -p zmodem, or start the receiver in YMODEM mode "
               "(rb, or rz --ymodem) or XMODEM mode (rx, or rz --xmodem)";
    if (seen == ZmodemWatch::Seen::ZmodemSender)
        return "the other end is sending with ZMODEM (sz): receive again with -p zmodem, or "
               "start the sender in YMODEM mode (sb, or sz --ymodem) or XMODEM mode (sx, or sz "
               "--xmodem)";
    // Seen::Nothing has no advice and gives an empty string.
    return "";
}

}  // namespace cli
