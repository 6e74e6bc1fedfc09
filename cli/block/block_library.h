/* SPDX-License-Identifier: MIT */
// The block-transfer library for one run of the tool: acquires the ports,
// sets the debug level and opens the diagnostic log; releases them again.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class BlockLibrary {
  public:
    // Throws CliError when the ports cannot be acquired (status 1) or the
    // log cannot be created (status 4).
    BlockLibrary(int32_t firstPort, int32_t lastPort, int debugLevel, const std::string& logPath);
    ~BlockLibrary();
    BlockLibrary(const BlockLibrary&) = delete;
    BlockLibrary& operator=(const BlockLibrary&) = delete;

    // Sets a port's directory prefix; throws CliError when it does not fit.
    void setDirectory(int32_t port, const std::string& directory);
};

// The version of the block-transfer library, e.g. "4.0.5".
std::string blockLibraryVersion();

}  // namespace cli
