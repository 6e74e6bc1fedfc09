// SPDX-License-Identifier: MIT
#include "cli/send_list.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/cli_error.h"
#include "cli/os/files.h"

namespace cli {
namespace {

// What the libraries keep of the list of names: 1023 characters; a name goes
// whole in packet 0 when it fits beside a zero byte, the size and a
// terminating zero.
constexpr size_t kMaxNameList = 1023;
constexpr size_t kShortHeader = 128;
constexpr size_t kLongHeader = 1024;

// The 2 is for the two zero bytes, and the size counts by its decimal digits. A file of 1000000
// bytes leaves 128 - 2 - 7 = 119 characters, or 1015 with the long header.
size_t longestSentName(int64_t size, bool longHeader) {
    return (longHeader ? kLongHeader : kShortHeader) - 2 - std::to_string(size).size();
}
constexpr int64_t kMaxFileSize = INT32_MAX;

SendEntry checkFile(const std::string& path) {
    os::FileInfo info = os::fileInfo(path);
    if (info.kind == os::FileKind::Missing)
        throw CliError(kExitLocalFile, "cannot read " + path + ": " + os::lastErrorText());
    // This must come before the fopen below: opening a named pipe, for example, can block until
    // something writes to it.
    if (info.kind != os::FileKind::Regular)
        throw CliError(kExitLocalFile, "cannot send " + path + ": not a regular file");
    if (info.size > kMaxFileSize) {
        throw CliError(
            kExitLocalFile,
            "cannot send " + path + ": larger than 2 GiB - 1, the most these protocols carry here");
    }
    // Read permission shows only on opening; found out now, the reason can be told.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw CliError(kExitLocalFile, "cannot read " + path + ": " + std::strerror(errno));
    // The file was opened only as a test; the size in the entry is the one fileInfo gave above.
    std::fclose(file);
    SendEntry entry;
    entry.path = path;
    entry.size = info.size;
    return entry;
}

}  // namespace

std::string shortenedName(const std::string& name, size_t limit) {
    if (name.size() <= limit) return name;
    // The extension tells what the file is: cut the stem instead, unless the
    // "extension" is most of the name.
    size_t dot = name.rfind('.');
    // A dot in first place leaves no stem to cut, so such a name is cut at its end. Otherwise the
    // extension takes at most half the limit, which keeps the subtraction below from wrapping.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > limit / 2)
        return name.substr(0, limit);
    std::string extension = name.substr(dot);
    // With a limit of 12, "report-2024-final.tar.gz" keeps 9 characters of its stem and becomes
    // "report-20.gz".
    return name.substr(0, limit - extension.size()) + extension;
}

std::string lastComponent(const std::string& path) {
    const char* separators = os::pathSeparators();
    // Separators at the end are skipped first, so "in/docs//" gives "docs".
    size_t end = path.find_last_not_of(separators);
    // A path of nothing but separators gives "/", and an empty one stays empty.
    if (end == std::string::npos) return path.empty() ? path : "/";
    size_t slash = path.find_last_of(separators, end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// All names are checked before anything is created on disk, so a refused list leaves nothing to
// clean up.
SendList::SendList(const std::vector<std::string>& paths, bool batch, bool longHeader,
                   size_t maxName, const std::string& where) {
    if (paths.empty()) throw UsageError("name at least one file to send");
    if (!batch && paths.size() > 1)
        throw UsageError("XMODEM sends one file; use --protocol ymodem for several");

    std::set<std::string> names;
    size_t listLength = 0;
    for (const std::string& path : paths) {
        SendEntry entry = checkFile(path);
        std::string name = lastComponent(path);
        // The receiver names the file after what follows the last ':', '/'
        // or '\\'; with nothing there, packet 0 would end the batch.
        if (batch && std::strchr(":\\", name.back()) != nullptr) {
            throw CliError(kExitLocalFile, "cannot send " + path +
                                               " in a batch: its name ends in '" + name.back() +
                                               "', leaving nothing to name it by");
        }
        // nameList joins the names with commas, so one inside a name would split it in two.
        if (name.find(',') != std::string::npos) {
            for (char& c : name)
                if (c == ',') c = '_';
            warnings_.push_back(path + " is sent as '" + name +
                                "' (a name in the batch cannot hold commas)");
        }
        // The limit depends on each file's own size unless the caller fixed one. It is applied in
        // batch mode only.
        size_t longest = maxName != 0 ? maxName : longestSentName(entry.size, longHeader);
        if (batch && name.size() > longest) {
            name = shortenedName(name, longest);
            warnings_.push_back(path + " is sent as '" + name + "' (a name in " + where +
                                " keeps at most " + std::to_string(longest) + " characters)");
        }
        // Compared after commas and length were changed, because those changes can make names
        // equal: "a,b" and "a_b" both end up as "a_b". Each name must also be unique as an entry
        // in the private directory.
        if (!names.insert(name).second)
            throw UsageError("two files would arrive under the same name '" + name + "'");
        // One more for the comma that follows; the last name has none, hence the - 1 below.
        // "a.txt" and "b.txt" count 12 and take 11. The list is never empty here, so the
        // subtraction cannot wrap.
        listLength += name.size() + 1;
        entry.sentName = name;
        entries_.push_back(entry);
    }
    if (listLength - 1 > kMaxNameList) {
        throw UsageError("too many files for one batch: their names take " +
                         std::to_string(listLength - 1) + " characters, at most " +
                         std::to_string(kMaxNameList) + " fit; send them in several runs");
    }

    std::string base = os::temporaryBase(80);
    directory_ = os::makeUniqueDirectory(base + "/serialxfer-send-");
    if (directory_.empty())
        throw CliError(kExitLocalFile,
                       "cannot make a temporary directory in " + base + ": " + os::lastErrorText());
    try {
        for (const SendEntry& entry : entries_) {
            // A relative target in a symbolic link is read from the link's own directory, so the
            // user's path must be resolved first.
            std::string resolved = os::resolvedPath(entry.path);
            if (resolved.empty())
                throw CliError(kExitLocalFile,
                               "cannot read " + entry.path + ": " + os::lastErrorText());
            std::string link = directory_ + "/" + entry.sentName;
            if (!os::presentFileAs(resolved, link))
                throw CliError(kExitLocalFile,
                               "cannot prepare " + entry.path + ": " + os::lastErrorText());
            // Noted only once it exists, so that removeLinks touches nothing that was not made
            // here.
            links_.push_back(link);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the links made so
        // far are removed here.
        removeLinks();
        throw;
    }
}

void SendList::removeLinks() {
    // The links go first, as the directory must be empty to be removed. Clearing both members
    // makes a second call do nothing.
    for (const std::string& link : links_) os::removeFile(link);
    links_.clear();
    if (!directory_.empty()) os::removeDirectory(directory_);
    directory_.clear();
}

SendList::~SendList() {
    removeLinks();
}

// The names come in the order the user gave the files, each matching a link in directory().
std::string SendList::nameList() const {
    std::string list;
    for (const SendEntry& entry : entries_) {
        if (!list.empty()) list += ',';
        list += entry.sentName;
    }
    return list;
}

}  // namespace cli
