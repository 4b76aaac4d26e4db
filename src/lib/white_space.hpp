#pragma once
// Trimming by the Unicode White_Space property (not only ASCII blanks) on UTF-8 text.
#include <string_view>

namespace mk {

std::string_view trim_white_space(std::string_view text);

}  // namespace mk
