/*
 * Checks that trim_white_space strips ASCII and multi-byte white space from both ends while
 * keeping the spaces inside the text.
 */
#include "lib/white_space.hpp"

#include <gtest/gtest.h>

namespace mk {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80"
                             "k"
                             "\xC2\xA0"),
            "k");  // ideographic, no-break
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "k"),
            "\xE2\x80\x8B"
            "k");  // zero width: not space
  // A text made only of white space trims to an empty string.
  EXPECT_EQ(trim_white_space(" \xC2\x85 "), "");
}

}  // namespace
}  // namespace mk
