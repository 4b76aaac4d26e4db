#pragma once
// A fresh folder under the temporary folder, removed with everything in it on destruction.
#include <filesystem>
#include <string>

namespace mk::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "mk-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace mk::test
