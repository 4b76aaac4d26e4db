#pragma once
// Whole-file read and write for tests.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mk::test {

// The file's bytes; empty when it cannot be read.
inline std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content with `text` and sets its mode.
inline void write_text_file(const std::filesystem::path& p, const std::string& text,
                            mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

}  // namespace mk::test
