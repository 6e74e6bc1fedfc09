// SPDX-License-Identifier: MIT
#include "cli/os/device_watch.h"

#include <windows.h>

#include <cctype>

#include "cli/os/files.h"
#include "cli/os/win32/wide_text.h"

namespace cli {
namespace os {
namespace {

// "COM3" or "\\.\COM10": the port's DOS device name, else an empty text.
std::string comPortName(const std::string& device) {
    std::string name = device.compare(0, 4, "\\\\.\\") == 0 ? device.substr(4) : device;
    if (name.size() < 4 || name.size() > 6) return "";
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return "";
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return "";
    return name;
}

}  // namespace

// A COM port can be opened only once, so there is no second handle to wait
// on; the tool sleeps between rounds.
int openDeviceWatch(const std::string& /*device*/) {
    return -1;
}

void closeDeviceWatch(int /*watch*/) {}

bool waitOnDeviceWatch(int /*watch*/, int /*micros*/) {
    return false;
}

// There is no watch on Windows; a COM port keeps DTR as the driver leaves it.
bool setHangupOnClose(int /*watch*/, bool /*hangup*/) {
    return false;
}

bool deviceWatchHungUp(int /*watch*/) {
    return false;  // no watch here: a vanished COM port fails the port's own calls
}

std::string serialDeviceProblem(const std::string& device) {
    std::string port = comPortName(device);
    if (port.empty()) {
        // Other devices (\\.\NAME) have no file attributes: OpenPort tells.
        if (device.compare(0, 4, "\\\\.\\") == 0) return "";
        FileInfo info = fileInfo(device);
        if (info.kind == FileKind::Missing) return lastErrorText();
        return info.kind == FileKind::Regular || info.kind == FileKind::Directory
                   ? "not a serial port"
                   : "";
    }
    wchar_t target[1024];
    if (QueryDosDeviceW(widen(port).c_str(), target, 1024) == 0)
        return "there is no serial port " + port;
    return "";
}

bool standardStreamsCanCarryLine() {
    auto usable = [](HANDLE h) {
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
        DWORD type = GetFileType(h);
        return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
    };
    return usable(GetStdHandle(STD_INPUT_HANDLE)) && usable(GetStdHandle(STD_OUTPUT_HANDLE));
}

intptr_t standardInputHandle() {
    return reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
}

intptr_t standardOutputHandle() {
    return reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
}

int openStandardInputWatch() {
    return -1;
}

}  // namespace os
}  // namespace cli
