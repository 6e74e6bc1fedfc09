#include "cli/os/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace os {

FileInfo fileInfo(const std::string& path, bool followLinks) {
    struct stat info {};
    FileInfo result;
    if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) return result;
    result.size = info.st_size;
    result.kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                  : S_ISDIR(info.st_mode) ? FileKind::Directory
                  : S_ISCHR(info.st_mode) ? FileKind::CharacterDevice
                                          : FileKind::Other;
    return result;
}

std::string lastErrorText() {
    return std::strerror(errno);
}

std::string temporaryBase(size_t maxLength) {
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && tmp[0] != '\0' && std::strlen(tmp) < maxLength) ? tmp : "/tmp";
}

std::string makeUniqueDirectory(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return "";
    return buffer.data();
}

bool makeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0;
}

bool removeDirectory(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

bool removeFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

bool moveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool moveIfFree(const std::string& from, const std::string& to, bool& taken) {
    // link() refuses an existing name, so nothing is ever replaced by accident.
    taken = false;
    if (link(from.c_str(), to.c_str()) != 0) {
        taken = errno == EEXIST;
        return false;
    }
    unlink(from.c_str());
    return true;
}

bool presentFileAs(const std::string& target, const std::string& linkPath) {
    return symlink(target.c_str(), linkPath.c_str()) == 0;
}

bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string currentDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) == nullptr ? "" : cwd;
}

bool changeDirectory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) == nullptr ? "" : resolved;
}

const char* pathSeparators() {
    return "/";
}

bool namesFollowWindowsRules() {
    return false;
}

}  // namespace os
}  // namespace cli
