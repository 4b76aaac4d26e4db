#pragma once
// The text of an operating-system error as commands answer it: "{description} (os error {code})".
#include <string>

namespace mk {

// "No such file or directory (os error 2)"
std::string os_error_text(int errnum);

}  // namespace mk
