#include "cli/send_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli/cli_error.h"

namespace cli {
namespace {

// What the library keeps: 64 characters of a name in packet 0, 1023 of the list.
constexpr size_t kMaxSentName = 64;
constexpr size_t kMaxNameList = 1023;
constexpr int64_t kMaxFileSize = INT32_MAX;

SendEntry checkFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw CliError(kExitLocalFile, "cannot read " + path + ": " + std::strerror(errno));
    struct stat info {};
    int statResult = fstat(fd, &info);
    close(fd);
    if (statResult != 0)
        throw CliError(kExitLocalFile, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw CliError(kExitLocalFile, "cannot send " + path + ": not a regular file");
    if (info.st_size > kMaxFileSize) {
        throw CliError(
            kExitLocalFile,
            "cannot send " + path + ": larger than 2 GiB - 1, the most these protocols carry here");
    }
    SendEntry entry;
    entry.path = path;
    entry.size = info.st_size;
    return entry;
}

}  // namespace

std::string lastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

SendList::SendList(const std::vector<std::string>& paths, bool batch) {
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
        if (name.find(',') != std::string::npos) {
            for (char& c : name)
                if (c == ',') c = '_';
            warnings_.push_back(path + " is sent as '" + name +
                                "' (a name in the batch cannot hold commas)");
        }
        if (name.size() > kMaxSentName) {
            name.resize(kMaxSentName);
            warnings_.push_back(path + " is sent as '" + name +
                                "' (names are cut to 64 characters)");
        }
        if (!names.insert(name).second)
            throw UsageError("two files would arrive under the same name '" + name + "'");
        listLength += name.size() + 1;
        entry.sentName = name;
        entries_.push_back(entry);
    }
    if (listLength - 1 > kMaxNameList) {
        throw UsageError("too many files for one batch: their names take " +
                         std::to_string(listLength - 1) + " characters, at most " +
                         std::to_string(kMaxNameList) + " fit; send them in several runs");
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] != '\0' && std::strlen(tmp) < 80) ? tmp : "/tmp";
    std::string pattern = base + "/serialxfer-send-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw CliError(kExitLocalFile, "cannot make a temporary directory in " + base + ": " +
                                           std::strerror(errno));
    directory_ = buffer.data();
    try {
        for (const SendEntry& entry : entries_) {
            char resolved[PATH_MAX];
            if (realpath(entry.path.c_str(), resolved) == nullptr)
                throw CliError(kExitLocalFile,
                               "cannot read " + entry.path + ": " + std::strerror(errno));
            std::string link = directory_ + "/" + entry.sentName;
            if (symlink(resolved, link.c_str()) != 0)
                throw CliError(kExitLocalFile,
                               "cannot prepare " + entry.path + ": " + std::strerror(errno));
            links_.push_back(link);
        }
    } catch (...) {
        removeLinks();
        throw;
    }
}

void SendList::removeLinks() {
    for (const std::string& link : links_) unlink(link.c_str());
    links_.clear();
    if (!directory_.empty()) rmdir(directory_.c_str());
    directory_.clear();
}

SendList::~SendList() {
    removeLinks();
}

std::string SendList::nameList() const {
    std::string list;
    for (const SendEntry& entry : entries_) {
        if (!list.empty()) list += ',';
        list += entry.sentName;
    }
    return list;
}

}  // namespace cli
