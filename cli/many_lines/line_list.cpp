// SPDX-License-Identifier: MIT
#include "cli/many_lines/line_list.h"

#include <set>

#include "cli/cli_error.h"

namespace cli {
namespace {

// Finds the lines a run covers and gives each its own directory name. namesManyLines scans the raw
// words to tell whether the run over many lines is wanted, parseDeviceList takes the devices out
// of a list file's text, and lineDirectories puts lineName's result and the line's number into the
// template, checks the path and makes it unique. Nothing here touches the file system or keeps
// state between calls.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that holds the searched text
    // again cannot loop for ever.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Whether a relative path has a component that climbs ("..") or is empty.
bool climbsOrEmpty(const std::string& path) {
    size_t start = 0;
    for (;;) {
        size_t end = path.find_first_of("/\\", start);
        std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        // A doubled or trailing separator shows up as an empty part, so "rack//a" and "rack/" give
        // true, as does an empty path.
        if (part.empty() || part == "..") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

bool namesManyLines(const Args& words) {
    int devices = 0;
    for (const std::string& word : words) {
        if (word == "--") break;
        for (const char* option : {"--devices", "--dir-per-line", "--json"})
            if (word == option || startsWith(word, std::string(option) + "=")) return true;
        // Both spellings count: "--device a --device=b" makes 2, hence many lines.
        if (word == "--device" || startsWith(word, "--device=")) ++devices;
    }
    return devices > 1;
}

std::vector<std::string> parseDeviceList(const std::string& text) {
    std::vector<std::string> devices;
    size_t start = 0;
    // With <=, text that ends in a newline yields one more, empty line, which is skipped below
    // like other blank ones.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        // A comment starts the line or follows a blank: "/dev/ttyUSB0  # board 1".
        for (size_t hash = line.find('#'); hash != std::string::npos;
             hash = line.find('#', hash + 1)) {
            // A '#' inside a name, as in "a#b", is kept.
            if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
                line.erase(hash);
                break;
            }
        }
        line = trimmed(line);
        if (!line.empty()) devices.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return devices;
}

std::string lineName(const std::string& device) {
    std::string rest = device;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    for (const char* prefix : {"/dev/", "\\\\.\\", "//./"})
        if (startsWith(rest, prefix)) rest = rest.substr(std::string(prefix).size());
    std::string name;
    for (char c : rest) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
        char shown = kept ? c : '_';
        // One '_' stands for a run of left-out characters ("[::1]:2000": "1_2000").
        if (shown != '_' || name.empty() || name.back() != '_') name += shown;
    }
    // Brackets of an IPv6 host and leading separators leave nothing worth keeping.
    size_t first = name.find_first_not_of("._");
    // Dropping leading dots keeps a device called ".." from naming the parent directory: nothing
    // is left of it and the result is "line".
    name = first == std::string::npos ? "" : name.substr(first);
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "line" : name;
}

std::vector<std::string> lineDirectories(const std::vector<std::string>& devices,
                                         const std::string& pattern) {
    std::string form = pattern.empty() ? "{line}" : pattern;
    if (form.find("{line}") == std::string::npos && form.find("{n}") == std::string::npos)
        throw UsageError("--dir-per-line wants {line} or {n} in its name");
    // Catches a leading separator and a drive letter such as "C:".
    if (form[0] == '/' || form[0] == '\\' || (form.size() > 1 && form[1] == ':'))
        throw UsageError("--dir-per-line wants a name relative to --dir, not " + form);
    std::vector<std::string> dirs;
    std::set<std::string> taken;
    for (size_t i = 0; i < devices.size(); ++i) {
        // lineName's result holds no braces, so the {n} pass can only meet placeholders of the
        // template itself.
        std::string dir = replaceAll(replaceAll(form, "{line}", lineName(devices[i])), "{n}",
                                     std::to_string(i + 1));
        if (climbsOrEmpty(dir))
            throw UsageError("--dir-per-line " + form + " gives " + dir +
                             ", which leaves --dir or has an empty part");
        std::string unique = dir;
        // For the devices "/dev/a" and "a" both names are "a"; the second finds it taken and
        // becomes "a_2".
        for (int n = 2; taken.count(unique) != 0; ++n) unique = dir + "_" + std::to_string(n);
        taken.insert(unique);
        dirs.push_back(unique);
    }
    return dirs;
}

}  // namespace cli
