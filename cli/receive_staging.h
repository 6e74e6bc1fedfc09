/* SPDX-License-Identifier: MIT */
// Where a receiver's files are written while they arrive. The library
// creates each file under a private directory inside the target directory;
// only a file whose end the sender confirmed is moved to its real name. So
// an existing file is never replaced by a half-received one, a sender cannot
// overwrite files unless --overwrite allows it (otherwise NAME.1, NAME.2 ...
// are used), and a file that did not arrive completely is kept as NAME.part.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli {

class ReceiveStaging {
  public:
    // Makes the private directory in targetDir (which must exist). Throws
    // CliError (status 4) when it cannot.
    ReceiveStaging(const std::string& targetDir, bool overwrite);
    // Moves files still staged to NAME.part and removes the directory.
    ~ReceiveStaging();
    ReceiveStaging(const ReceiveStaging&) = delete;
    ReceiveStaging& operator=(const ReceiveStaging&) = delete;

    // The directory prefix for the library (bkSetString ':').
    const std::string& libraryDirectory() const { return staging_; }
    // The path the library writes name to.
    std::string stagedPath(const std::string& name) const { return staging_ + "/" + name; }
    // Moves each NAME.part of the target directory (a plain file, never a
    // link, and not empty) into the private directory as NAME, where a
    // receiver can continue it. Returns the names and sizes moved; what is
    // still staged at the end goes back to NAME.part.
    std::vector<std::pair<std::string, long long>> stagePartsForResume();
    // The names of the files now in the private directory.
    std::vector<std::string> stagedNames() const;

    // Moves a completed file to targetDir/name (or name.N when that exists
    // and overwriting is off). Returns the final path, or an empty text when
    // the staged file is missing. Throws CliError (status 4) when the move fails.
    std::string keepComplete(const std::string& name);
    // The same, to a path of the user's choice.
    std::string keepCompleteAs(const std::string& name, const std::string& finalPath);
    // Moves an incomplete file to targetDir/name.part (numbered when taken).
    // Returns the final path, or an empty text when nothing was staged or
    // the staged file is empty (it is removed then).
    std::string keepPartial(const std::string& name);
    std::string keepPartialAs(const std::string& name, const std::string& finalPath);

    // The path as it is shown and printed: absolute, with the target
    // directory as the user named it (also when the staging had to change
    // into it, which the tool does for long paths).
    std::string displayPath(const std::string& path) const;

  private:
    // partial: an incomplete file, which is dropped when it is empty.
    std::string moveOut(const std::string& name, const std::string& finalPath, bool replace,
                        bool partial);

    std::string target_;       // the target directory, as the tool reaches it
    std::string shownTarget_;  // the target directory as the user gave it
    std::string staging_;      // the private directory
    bool overwrite_;
};

// path made absolute against the current directory (no symbolic links are
// resolved: the path reads as the user gave it). Saved paths are printed so.
std::string absoluteFrom(const std::string& path);

// Gives a received file the permission bits its sender announced, as a file
// made here would get them: less the umask, and never set-user-ID,
// set-group-ID or sticky. Throws nothing; a file that cannot be changed
// keeps the bits it was created with.
void applySenderMode(const std::string& path, unsigned senderMode);
// The permission bits of path (0 when they cannot be read).
unsigned permissionsOf(const std::string& path);

// True when path names an existing file (or anything else).
bool pathExists(const std::string& path);
// Size of the file at path, or -1.
long long fileSizeOf(const std::string& path);

}  // namespace cli
