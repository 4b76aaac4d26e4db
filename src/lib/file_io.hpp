#pragma once
// Whole-file reads and writes at paths given as text, with "{description} (os error {code})"
// failures. Files written are owner-only.
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// Creates (mode 0600) or truncates the file and writes all bytes; an existing regular file
// readable by others is tightened to 0600. No temporary file: a write that fails midway leaves
// the file truncated.
Status write_whole_file(const std::string& path, std::string_view bytes);

// Every byte of the file.
Result<std::string> read_whole_file(const std::string& path);

}  // namespace mk
