#pragma once
// The page's small file commands. Paths are used unchanged (relative ones against the working
// directory); no folder is created. A write replaces the file as a whole (see write_whole_file):
// a new file is owner-only (0600), an existing one keeps its mode, a failed write leaves it as it
// was. Failures: the decoder's text, "{description} (os error {code})", a refused file ("Not a
// regular file", "The file is larger than 16 MiB"), or "stream did not contain valid UTF-8".
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

inline constexpr std::size_t kSkillsFileLimit = 16u << 20;

// Decodes strict Base64 first (the file is not touched when that fails), then writes the bytes.
Status write_file_base64(const std::string& path, std::string_view base64_content);

// Writes the text as it is.
Status export_skills(const std::string& path, std::string_view content);

// The whole file as text: a regular file of at most kSkillsFileLimit bytes, valid UTF-8 (a
// byte-order mark stays part of the text).
Result<std::string> import_skills(const std::string& path);

}  // namespace mk
