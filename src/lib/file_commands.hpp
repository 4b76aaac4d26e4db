#pragma once
// The page's small file commands. Paths are used unchanged (relative ones against the working
// directory); no folder is created. Files the commands create are owner-only (0600).
// Failures: the decoder's text, "{description} (os error {code})", or
// "stream did not contain valid UTF-8".
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// Decodes strict Base64 first (the file is not touched when that fails), then creates or
// truncates the file and writes the bytes.
Status write_file_base64(const std::string& path, std::string_view base64_content);

// Creates or truncates the file and writes the text as it is.
Status export_skills(const std::string& path, std::string_view content);

// The whole file as text; it must be valid UTF-8 (a byte-order mark stays part of the text).
Result<std::string> import_skills(const std::string& path);

}  // namespace mk
