// SPDX-License-Identifier: MIT
#include "cli/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace os {

// Wraps the POSIX file calls in small functions that report failure as false, an empty text or a
// default result. The cause stays in errno, which lastErrorText() turns into words, so it has to
// be asked for before another system call overwrites it. moveIfFree() has the longest path: a hard
// link, then a rename that refuses to replace, then a placeholder file, each tried only where the
// step before is not supported.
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
    // A TMPDIR of maxLength bytes or more is passed over: with a limit of 20, a 20-byte value
    // gives "/tmp". The fallback itself is not measured against the limit.
    return (tmp != nullptr && tmp[0] != '\0' && std::strlen(tmp) < maxLength) ? tmp : "/tmp";
}

std::string makeUniqueDirectory(const std::string& prefix) {
    // mkdtemp() writes the chosen name over the six X's, hence the writable, NUL-terminated copy
    // below. It creates the directory in the same step, so no other process can take the name in
    // between.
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

// A directory that cannot be opened gives the same empty list as an empty one. The names come in
// the order of the file system, unsorted.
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
    if (link(from.c_str(), to.c_str()) == 0) {
        // The old name goes only once the new one exists, so the file has a name at every moment.
        unlink(from.c_str());
        return true;
    }
    taken = errno == EEXIST;
    // File systems without hard links (FAT, exFAT, some FUSE mounts) say
    // EPERM or "not supported": a rename that refuses to replace, or else a
    // placeholder taken with O_EXCL that the rename then replaces.
    if (taken || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS &&
                  errno != EMLINK))
        return false;
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step. EINVAL means that the file system does not know
    // the flag, so the placeholder below gets its turn.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    taken = errno == EEXIST;
    if (taken || (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP))
        return false;
#endif
    int placeholder = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (placeholder < 0) {
        taken = errno == EEXIST;
        return false;
    }
    close(placeholder);
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // unlink() may change errno; the caller is to see why the rename failed.
    int reason = errno;
    unlink(to.c_str());
    errno = reason;
    return false;
}

unsigned permissionsOf(const std::string& path) {
    struct stat info {};
    // 0 stands for a failed stat() as well as for a file without any permission bits.
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

bool setPermissionsUnderUmask(const std::string& path, unsigned mode) {
    // umask() both reads and sets: put it straight back (one thread here).
    mode_t mask = umask(077);
    umask(mask);
    // A mode of 0666 under a umask of 022 gives 0644. The 0777 drops the set-user-ID, set-group-ID
    // and sticky bits.
    return chmod(path.c_str(), static_cast<mode_t>(mode & 0777 & ~mask)) == 0;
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
    // realpath() needs every part of the path to exist, so a missing file gives an empty text.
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
