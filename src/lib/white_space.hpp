#pragma once
// Trimming by the Unicode White_Space property (not only ASCII blanks) on UTF-8 text.
#include <string_view>
#include <vector>

namespace mk {

std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of white space (none for an empty or all-blank text).
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace mk
