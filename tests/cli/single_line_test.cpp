// SPDX-License-Identifier: MIT
// Progress on a console without cursor sequences: one line redrawn in place.
#include "cli/single_line.h"

#include <gtest/gtest.h>

namespace {

TEST(SingleLine, JoinsCutsAndBlanksWhatTheLastFrameLeft) {
    size_t previous = 0;
    EXPECT_EQ(cli::singleLineFrame({"send: a", "receive: b"}, 80, previous),
              "\rsend: a | receive: b");
    EXPECT_EQ(previous, 20u);
    // A shorter frame covers the rest of the longer one with blanks.
    EXPECT_EQ(cli::singleLineFrame({"x"}, 80, previous), "\rx" + std::string(19, ' '));
    EXPECT_EQ(previous, 1u);
    // Parts that do not fit whole are left out; the first is always shown.
    EXPECT_EQ(cli::singleLineFrame({std::string(30, 'a'), std::string(30, 'b')}, 40, previous),
              "\r" + std::string(30, 'a'));
    EXPECT_EQ(cli::singleLineFrame({"a", "b", std::string(50, 'c')}, 40, previous),
              "\ra | b" + std::string(25, ' '));
    // Never into the last column, where a console would wrap.
    std::string wide = cli::singleLineFrame({std::string(100, 'y')}, 40, previous);
    EXPECT_EQ(wide, "\r" + std::string(39, 'y'));
    EXPECT_EQ(cli::singleLineErase(previous), "\r" + std::string(39, ' ') + "\r");
    EXPECT_EQ(previous, 0u);
}

}  // namespace
