#include "cli/received_name.h"

#include <cctype>

#include "cli/os/files.h"

namespace cli {
namespace {

constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr const char* kReservedCharacters = "<>:\"/\\|?*";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// COM1 to COM9 and LPT1 to LPT9, also with the superscript digits that
// Windows treats as device names too.
bool isNumberedDevice(const std::string& stem) {
    std::string head = upper(stem.substr(0, 3));
    if (head != "COM" && head != "LPT") return false;
    std::string number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string windowsNameProblem(const std::string& name) {
    if (name.empty()) return "an empty name";
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32) return "it holds a control character";
        for (const char* r = kReservedCharacters; *r != '\0'; ++r)
            if (c == *r) return std::string("it holds '") + c + "', which Windows reserves";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "it ends in a dot or blank, which Windows drops";
    // Windows ignores everything from the first dot (and blanks before it)
    // when it looks for a device name: "nul.txt" and "COM1 .log" are devices.
    std::string stem = name.substr(0, name.find('.'));
    size_t lastKept = stem.find_last_not_of(' ');
    stem = lastKept == std::string::npos ? "" : stem.substr(0, lastKept + 1);
    std::string stemUpper = upper(stem);
    for (const char* device : kDeviceNames)
        if (stemUpper == device)
            return "it names the device " + std::string(device) + " on Windows";
    if (isNumberedDevice(stem)) return "it names the device " + stemUpper + " on Windows";
    return "";
}

std::string receivedNameProblem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "it is no file name";
    if (name.find('/') != std::string::npos) return "it holds a directory separator";
    return os::namesFollowWindowsRules() ? windowsNameProblem(name) : "";
}

}  // namespace cli
