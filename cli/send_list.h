/* SPDX-License-Identifier: MIT */
// The files a sender hands to the block-transfer library. Each file is
// checked first (readable, a regular file, small enough) so that problems are
// reported before the line is touched. The library takes one comma-separated
// list of names below one directory and puts each name's last component in
// YMODEM's packet 0, so the files are presented through a private directory
// of symbolic links, one per file under the name the receiver will see. That
// also keeps long paths and commas in directory names out of the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct SendEntry {
    std::string path;      // as the user gave it
    std::string sentName;  // the name the receiver sees
    int64_t size = 0;
};

class SendList {
  public:
    // Throws CliError (status 4) for a file that cannot be sent and
    // UsageError for a list that cannot be (several files without batch
    // mode, two files under one name, too long a list).
    // longHeader: packet 0 may be a 1024-byte block (1K blocks allowed).
    // maxName: a fixed longest name for a protocol whose header is not
    // packet 0 (0: what fits packet 0 beside the size); where: what carries
    // the name, for the note when a name is cut.
    SendList(const std::vector<std::string>& paths, bool batch, bool longHeader = false,
             size_t maxName = 0, const std::string& where = "packet 0");
    ~SendList();
    SendList(const SendList&) = delete;
    SendList& operator=(const SendList&) = delete;

    const std::vector<SendEntry>& entries() const { return entries_; }
    // The directory to give the library (bkSetString ':').
    const std::string& directory() const { return directory_; }
    // The names for bkStartTx, comma-separated.
    std::string nameList() const;
    // Notes about names that had to change (commas, length).
    const std::vector<std::string>& warnings() const { return warnings_; }

  private:
    void removeLinks();

    std::vector<SendEntry> entries_;
    std::string directory_;
    std::vector<std::string> links_;
    std::vector<std::string> warnings_;
};

// A file's last path component.
// name cut to limit characters, keeping its extension (".tar.gz" keeps ".gz").
std::string shortenedName(const std::string& name, size_t limit);

std::string lastComponent(const std::string& path);

}  // namespace cli
