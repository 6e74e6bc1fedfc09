// SPDX-License-Identifier: MIT
#include "cli/receive_staging.h"

#include "cli/cli_error.h"
#include "cli/os/files.h"
#include "cli/received_name.h"

namespace cli {
namespace {

// The library keeps at most 126 characters of a directory prefix.
constexpr size_t kMaxLibraryDirectory = 120;
// Tries per name in moveOut: the plain name, then .1 up to .999.
constexpr int kMaxNumberedNames = 1000;

// A name that cannot be stored (or that names a device) is never kept: the
// staged file goes and the reason is reported.
void refuseUnstorableName(const std::string& name, const std::string& stagedPath) {
    std::string problem = receivedNameProblem(name);
    if (problem.empty()) return;
    // Removed before the throw, so that the destructor does not meet the name again when it goes
    // through the staging directory.
    os::removeFile(stagedPath);
    throw CliError(kExitLocalFile,
                   "refused the received name '" + name + "': " + problem + "; nothing was saved");
}

}  // namespace

std::string absoluteFrom(const std::string& path) {
    if (os::isAbsolutePath(path)) return path;
    std::string base = os::currentDirectory();
    // Without a current directory the path goes back as it came and may still be relative.
    if (base.empty()) return path;
    if (path.empty() || path == ".") return base;
    // One leading "./" is dropped: under /home/u, "./in" becomes /home/u/in, while "../in" becomes
    // /home/u/../in.
    std::string rest = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
    return base + (base.back() == '/' || base.back() == '\\' ? "" : "/") + rest;
}

void applySenderMode(const std::string& path, unsigned senderMode) {
    os::setPermissionsUnderUmask(path, senderMode);
}

unsigned permissionsOf(const std::string& path) {
    return os::permissionsOf(path);
}

bool pathExists(const std::string& path) {
    return os::fileInfo(path, false).kind != os::FileKind::Missing;
}

long long fileSizeOf(const std::string& path) {
    return os::fileInfo(path).size;
}

// shownTarget_ is made absolute in the initializer list, before the body may change the current
// directory. It reads target_, so target_ must stay declared ahead of it.
ReceiveStaging::ReceiveStaging(const std::string& targetDir, bool overwrite)
    : target_(targetDir.empty() ? "." : targetDir),
      shownTarget_(absoluteFrom(target_)),
      overwrite_(overwrite) {
    os::FileInfo info = os::fileInfo(target_);
    if (info.kind == os::FileKind::Missing)
        throw CliError(kExitLocalFile, "cannot use " + target_ + ": " + os::lastErrorText());
    if (info.kind != os::FileKind::Directory)
        throw CliError(kExitLocalFile, "cannot use " + target_ + ": not a directory");

    std::string pattern = target_ + "/.serialxfer-";
    // The fixed part of the pattern has 13 characters, so a target of 101 characters is still used
    // directly (101 + 13 + 6 = 120) and one of 102 is not.
    if (pattern.size() + 6 > kMaxLibraryDirectory) {
        // Too long for the library's directory prefix: work from inside it.
        if (!os::changeDirectory(target_))
            throw CliError(kExitLocalFile, "cannot use " + target_ + ": " + os::lastErrorText());
        // The process now stands in the target directory. target_ must change together with the
        // pattern, because the final paths and the search for .part files are built from it.
        target_ = ".";
        pattern = "./.serialxfer-";
    }
    // The directory is made last: a throw from a constructor skips the destructor, and up to here
    // there is nothing to remove.
    staging_ = os::makeUniqueDirectory(pattern);
    if (staging_.empty())
        throw CliError(kExitLocalFile, "cannot write to " + targetDir + ": " + os::lastErrorText());
}

ReceiveStaging::~ReceiveStaging() {
    for (const std::string& name : os::listDirectory(staging_)) {
        // An exception leaving a destructor would end the program. The try is inside the loop so
        // that one file that cannot be moved does not hold back the rest.
        try {
            keepPartial(name);
        } catch (const CliError&) {
            // Nothing more can be done from a destructor; the directory stays.
        }
    }
    os::removeDirectory(staging_);
}

// The one way out of staging for all the keep methods. An empty result means there was nothing to
// keep; a failed move throws and leaves the file staged, where the destructor tries it once more
// as a partial.
std::string ReceiveStaging::moveOut(const std::string& name, const std::string& finalPath,
                                    bool replace, bool partial) {
    // With these names the staged path would be the staging directory itself or the target
    // directory above it.
    if (name.empty() || name == "." || name == "..") return "";
    std::string from = stagedPath(name);
    if (!pathExists(from)) return "";
    refuseUnstorableName(name, from);
    // Only for partial files: a complete file of zero bytes is a valid result and is kept.
    if (partial && fileSizeOf(from) == 0) {
        // Nothing arrived: an empty NAME.part would only be in the way.
        os::removeFile(from);
        return "";
    }
    // Partial files come with replace off even under overwrite_, so an older NAME.part survives
    // and the new one becomes NAME.part.1.
    if (replace) {
        if (!os::moveReplacing(from, finalPath))
            throw CliError(kExitLocalFile,
                           "cannot save " + displayPath(finalPath) + ": " + os::lastErrorText());
        return finalPath;
    }
    // Nothing is ever replaced by accident: a taken name moves on to NAME.1 ...
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        std::string candidate = n == 0 ? finalPath : finalPath + "." + std::to_string(n);
        bool taken = false;
        // taken tells a name in use, which leads to the next number, from other failures, which
        // end the search. With a.txt and a.txt.1 present, the third round saves a.txt.2.
        if (os::moveIfFree(from, candidate, taken)) return candidate;
        if (!taken)
            throw CliError(kExitLocalFile,
                           "cannot save " + displayPath(candidate) + ": " + os::lastErrorText());
    }
    throw CliError(kExitLocalFile,
                   "cannot save " + displayPath(finalPath) + ": too many files of that name");
}

std::vector<std::pair<std::string, long long>> ReceiveStaging::stagePartsForResume() {
    static const std::string kPart = ".part";
    std::vector<std::pair<std::string, long long>> moved;
    for (const std::string& entry : os::listDirectory(target_)) {
        // A file called just ".part" is passed over, as no name would be left. So is NAME.part.1,
        // which does not end in the suffix.
        if (entry.size() <= kPart.size() ||
            entry.compare(entry.size() - kPart.size(), kPart.size(), kPart) != 0)
            continue;
        std::string name = entry.substr(0, entry.size() - kPart.size());
        std::string path = target_ + "/" + entry;
        os::FileInfo info = os::fileInfo(path, false);
        // The name is checked before the move: once staged, a file with a refused name would be
        // deleted by moveOut instead of going back.
        if (info.kind != os::FileKind::Regular || info.size <= 0 ||
            !receivedNameProblem(name).empty())
            continue;
        bool taken = false;
        // A part whose name is already staged stays where it is and is not reported.
        if (os::moveIfFree(path, stagedPath(name), taken)) moved.emplace_back(name, info.size);
    }
    return moved;
}

std::vector<std::string> ReceiveStaging::stagedNames() const {
    return os::listDirectory(staging_);
}

std::string ReceiveStaging::displayPath(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return path;
    // After a change into the target, target_ is "." and "./a.bin" is shown as the absolute target
    // followed by "/a.bin". A path outside the target comes back unchanged.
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
