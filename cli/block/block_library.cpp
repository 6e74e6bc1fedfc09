// SPDX-License-Identifier: MIT
#include "cli/block/block_library.h"

#include "block_transfer/bkt64.h"
#include "cli/cli_error.h"
#include "cli/result_text.h"

namespace cli {

// Ties the library's acquire and release to one object's lifetime and turns failing return codes
// into CliError, so the object must outlive every transfer on its ports.
BlockLibrary::BlockLibrary(int32_t firstPort, int32_t lastPort, int debugLevel,
                           const std::string& logPath) {
    bkDebug(debugLevel);
    int32_t rc = bkAcquire(firstPort, lastPort);
    if (rc < 0)
        throw CliError(kExitTransferFailed,
                       "cannot set up the block-transfer library: " + describeResult(rc));
    if (!logPath.empty() && bkSetString(firstPort, BK_STRING_LOG, logPath.c_str()) < 0) {
        // A constructor that throws gets no destructor call, so the ports acquired above have to
        // be released here.
        bkRelease();
        throw CliError(kExitLocalFile, "cannot create the log " + logPath);
    }
}

BlockLibrary::~BlockLibrary() {
    bkRelease();
}

void BlockLibrary::setDirectory(int32_t port, const std::string& directory) {
    int32_t kept = bkSetString(port, BK_STRING_DIRECTORY, directory.c_str());
    // Any count other than the full length throws, a negative one included, so a shortened path is
    // not accepted silently.
    if (kept != static_cast<int32_t>(directory.size()))
        throw CliError(kExitLocalFile,
                       "the directory path " + directory + " is too long for the library");
}

std::string blockLibraryVersion() {
    int32_t version = bkGetParameter(0, BK_GET_VERSION);
    // Each part is four bits wide: 0x405 gives 4, 0 and 5, hence "4.0.5".
    return std::to_string(version >> 8 & 0xF) + "." + std::to_string(version >> 4 & 0xF) + "." +
           std::to_string(version & 0xF);
}

}  // namespace cli
