#pragma once
// Trimming of leading and trailing white space: every Unicode White_Space character.
#include <string_view>

namespace mk {

std::string_view trim_unicode_space(std::string_view s);

}  // namespace mk
