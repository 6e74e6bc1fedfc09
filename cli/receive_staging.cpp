#include "cli/receive_staging.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"

namespace cli {
namespace {

// The library keeps at most 126 characters of a directory prefix.
constexpr size_t kMaxLibraryDirectory = 120;
constexpr int kMaxNumberedNames = 1000;

// path made absolute against the current directory (no symbolic links are
// resolved: the path reads as the user gave it).
std::string absoluteFrom(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string base = cwd;
    if (path.empty() || path == ".") return base;
    std::string rest = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
    return base + (base.back() == '/' ? "" : "/") + rest;
}

}  // namespace

bool pathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

long long fileSizeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return info.st_size;
}

ReceiveStaging::ReceiveStaging(const std::string& targetDir, bool overwrite)
    : target_(targetDir.empty() ? "." : targetDir),
      shownTarget_(absoluteFrom(target_)),
      overwrite_(overwrite) {
    struct stat info {};
    if (stat(target_.c_str(), &info) != 0)
        throw CliError(kExitLocalFile, "cannot use " + target_ + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw CliError(kExitLocalFile, "cannot use " + target_ + ": not a directory");

    std::string pattern = target_ + "/.serialxfer-XXXXXX";
    if (pattern.size() > kMaxLibraryDirectory) {
        // Too long for the library's directory prefix: work from inside it.
        if (chdir(target_.c_str()) != 0)
            throw CliError(kExitLocalFile, "cannot use " + target_ + ": " + std::strerror(errno));
        target_ = ".";
        pattern = "./.serialxfer-XXXXXX";
    }
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw CliError(kExitLocalFile,
                       "cannot write to " + targetDir + ": " + std::strerror(errno));
    staging_ = buffer.data();
}

ReceiveStaging::~ReceiveStaging() {
    if (DIR* dir = opendir(staging_.c_str())) {
        std::vector<std::string> left;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") left.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : left) {
            try {
                keepPartial(name);
            } catch (const CliError&) {
                // Nothing more can be done from a destructor; the directory stays.
            }
        }
    }
    rmdir(staging_.c_str());
}

std::string ReceiveStaging::moveOut(const std::string& name, const std::string& finalPath,
                                    bool replace, bool partial) {
    if (name.empty() || name == "." || name == "..") return "";
    std::string from = stagedPath(name);
    if (!pathExists(from)) return "";
    if (partial && fileSizeOf(from) == 0) {
        // Nothing arrived: an empty NAME.part would only be in the way.
        unlink(from.c_str());
        return "";
    }
    if (replace) {
        if (rename(from.c_str(), finalPath.c_str()) != 0)
            throw CliError(kExitLocalFile,
                           "cannot save " + displayPath(finalPath) + ": " + std::strerror(errno));
        return finalPath;
    }
    // link() refuses an existing name, so nothing is ever replaced by accident.
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        std::string candidate = n == 0 ? finalPath : finalPath + "." + std::to_string(n);
        if (link(from.c_str(), candidate.c_str()) == 0) {
            unlink(from.c_str());
            return candidate;
        }
        if (errno != EEXIST)
            throw CliError(kExitLocalFile,
                           "cannot save " + displayPath(candidate) + ": " + std::strerror(errno));
    }
    throw CliError(kExitLocalFile,
                   "cannot save " + displayPath(finalPath) + ": too many files of that name");
}

std::string ReceiveStaging::displayPath(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return path;
    std::string prefix = target_ + (target_.back() == '/' ? "" : "/");
    if (path.compare(0, prefix.size(), prefix) != 0) return path;
    return shownTarget_ + (shownTarget_.back() == '/' ? "" : "/") + path.substr(prefix.size());
}

std::string ReceiveStaging::keepComplete(const std::string& name) {
    return moveOut(name, target_ + "/" + name, overwrite_, false);
}

std::string ReceiveStaging::keepCompleteAs(const std::string& name, const std::string& finalPath) {
    return moveOut(name, finalPath, overwrite_, false);
}

std::string ReceiveStaging::keepPartial(const std::string& name) {
    return moveOut(name, target_ + "/" + name + ".part", false, true);
}

std::string ReceiveStaging::keepPartialAs(const std::string& name, const std::string& finalPath) {
    return moveOut(name, finalPath + ".part", false, true);
}

}  // namespace cli
