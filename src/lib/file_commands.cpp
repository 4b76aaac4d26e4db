/*
 * Backs the page's file commands with the shared whole-file helpers. Base64 content is decoded
 * before anything is written, skills text is written as given, and an import reads under a size
 * limit and then checks the text for UTF-8.
 */
#include "lib/file_commands.hpp"

#include "lib/base64.hpp"
#include "lib/file_io.hpp"
#include "lib/json_utf8.hpp"

namespace mk {

Status write_file_base64(const std::string& path, std::string_view base64_content) {
  auto bytes = base64_decode(base64_content);
  if (!bytes) return failure_of(bytes);
  return write_whole_file(path, bytes.value());
}

Status export_skills(const std::string& path, std::string_view content) {
  return write_whole_file(path, content);
}

Result<std::string> import_skills(const std::string& path) {
  auto text = read_whole_file(path, {.max_bytes = kSkillsFileLimit,
                                     .not_regular = kNotRegularFile,
                                     .too_large = "The file is larger than 16 MiB"});
  // The UTF-8 check runs only on a successful read, so a read failure passes through with its own
  // text.
  if (text && utf8_error(text.value())) return err("stream did not contain valid UTF-8");
  return text;
}

}  // namespace mk
