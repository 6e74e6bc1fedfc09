// SPDX-License-Identifier: MIT
// The tool's words for result codes (cli/result_text.cpp) read exactly as the
// block-transfer library's own texts, code by code, so the two tables cannot
// drift apart unnoticed.
#include "cli/result_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "block_transfer/completion.h"
#include "serial_port/plk64.h"

namespace {

// PLK64's network codes and its "not possible on this line": the tool names
// them, while the block-transfer library passes them on without a text of
// its own.
bool isSerialLibraryOnlyCode(int32_t code) {
    return code <= -110 && code >= -116;
}

TEST(ResultText, EveryLibraryTextIsTheToolsText) {
    for (int32_t code = -1000; code < 0; ++code) {
        const char* library = bkt::errorText(code);
        if (library == nullptr) continue;
        EXPECT_EQ(cli::resultCodeText(code), library) << "code " << code;
    }
}

TEST(ResultText, EveryToolTextIsTheLibrarysText) {
    for (int32_t code = -1000; code < 0; ++code) {
        std::string tool = cli::resultCodeText(code);
        if (tool.empty() || isSerialLibraryOnlyCode(code)) continue;
        const char* library = bkt::errorText(code);
        ASSERT_NE(library, nullptr) << "code " << code << " has no library text";
        EXPECT_EQ(tool, library) << "code " << code;
    }
}

}  // namespace
