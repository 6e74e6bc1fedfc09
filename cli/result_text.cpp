// SPDX-License-Identifier: MIT
#include "cli/result_text.h"

namespace cli {
namespace {

// Looks up result codes in two constant tables and formats them for messages. describeResult puts
// the number after the text it gets from resultCodeText, or falls back to a bare "error" with the
// number. describeTextResult searches the text-transfer table first and passes whatever it does
// not find to describeResult, so both kinds of code can be given to it.
struct CodeText {
    int32_t code;
    const char* text;
};

// Searched from the top with the first match winning, so a code should appear once; the order is
// otherwise free.
constexpr CodeText kCodeTexts[] = {
    {-300, "Unknown error"},
    {-301, "?"},
    {-302, "Cannot open file"},
    {-303, "File is empty"},
    {-304, "Expected startup character (NAK or 'C') not received"},
    {-305, "Startup character was not NAK or 'C'"},
    {-306, "Disk read error"},
    {-307, "EOT character not ACKed"},
    {-308, "Internal error"},
    {-309, "Cancelled by other end"},
    {-310, "Out of sync"},
    {-311, "Retry limit exceeded"},
    {-312, "Bad packet number"},
    {-313, "Timed out awaiting incoming character"},
    {-314, "No such file"},
    {-315, "Port not active"},
    {-316, "Port range"},
    {-317, "Disk write error"},
    {-318, "Aborted by user"},
    {-319, "Cannot allocate memory"},
    {-320, "Short packet"},
    {-330, "Receiver stopped asking after a confirmed file"},
    // The serial library's codes.
    {-100, "No data"},
    {-101, "Range"},
    {-102, "Aborted"},
    {-103, "Win32Error"},
    {-105, "Buffers"},
    {-106, "Thread"},
    {-107, "Timeout"},
    {-110, "Bad network address"},
    {-111, "Bad TCP port"},
    {-112, "Unknown host"},
    {-113, "Connection refused"},
    {-114, "No RFC 2217 at the server"},
    {-115, "Telnet server floods us with requests"},
    {-116, "Not possible on this line"},
    // The serial library's port codes.
    {-1, "Bad port ID"},
    {-2, "Port already open"},
    {-3, "Port not open"},
    {-4, "Memory"},
    {-5, "Default"},
    {-6, "Hardware"},
    {-7, "unsigned char size"},
    {-8, "BaudRate"},
    {-9, "I/O Error"},
};

// Kept apart from the table above: describeResult(-701) gives "error -701", and only
// describeTextResult finds "Cannot open file (-701)".
constexpr CodeText kTextTransferTexts[] = {
    {-700, "Text transfer used before it was set up"},
    {-701, "Cannot open file"},
    {-702, "Disk I/O error"},
    {-703, "No XON within 60 s of the receiver's XOFF"},
    {-705, "Internal error"},
};

}  // namespace

std::string resultCodeText(int32_t code) {
    for (const CodeText& entry : kCodeTexts)
        if (entry.code == code) return entry.text;
    // Empty is the mark for an unknown code, so no table entry may have an empty text.
    return "";
}

std::string describeResult(int32_t code) {
    std::string text = resultCodeText(code);
    // This also takes codes that are not negative: 0 gives "error 0".
    if (text.empty()) return "error " + std::to_string(code);
    return text + " (" + std::to_string(code) + ")";
}

std::string describeTextResult(int32_t code) {
    for (const CodeText& entry : kTextTransferTexts)
        if (entry.code == code) return std::string(entry.text) + " (" + std::to_string(code) + ")";
    return describeResult(code);
}

}  // namespace cli
