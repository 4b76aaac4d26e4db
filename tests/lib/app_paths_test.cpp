/*
 * Tests three things about the app's folders: how the data folder is picked from XDG_DATA_HOME and
 * HOME, how private folders are created or tightened to owner-only mode, and when a subfolder of a
 * temporary parent is refused. EnvVar sets a variable for one scope and restores its earlier value
 * afterwards. mode_of reads permission bits without following links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "lib/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace mk {
namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The earlier value is captured before any change, so the destructor can restore it. If the
    // variable was unset, old_ stays empty and the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Keeping 07777 drops the file-type bits but keeps setuid, setgid and sticky, so a 01777 folder
  // reads as 01777.
  return st.st_mode & 07777;
}

TEST(AppPaths, DataDirectoryFromTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> dir;
  } cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg/dev.mirelkovan.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/dev.mirelkovan.app"},
      {"relative/xdg", "/home/u", "/home/u/.local/share/dev.mirelkovan.app"},
      {"", "/home/u", "/home/u/.local/share/dev.mirelkovan.app"},
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  // The table shows that an absolute XDG_DATA_HOME wins. A relative or empty one falls back to
  // HOME/.local/share. A relative or unset HOME gives no folder at all.
  for (const auto& c : cases) {
    // Both guards live inside the loop body, so each case's variables are restored before the next
    // case sets its own.
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    auto dir = resolve_app_data_dir();
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.dir)
        << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
  EnvVar home("HOME", "/home/u");
  // The log folder is "logs" under the resolved data folder.
  EXPECT_EQ(log_dir_for(resolve_app_data_dir()), "/home/u/.local/share/dev.mirelkovan.app/logs");
}

TEST(AppPaths, PrivateDirectories) {
  test::TempDir tmp;
  // Missing folders are created owner-only; an existing one of ours is tightened.
  ASSERT_TRUE(create_private_dir(tmp / "a" / "b").ok());
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
  ::chmod((tmp / "a" / "b").c_str(), 0755);
  ASSERT_TRUE(create_private_dir(tmp / "a" / "b").ok());
  EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
  { std::ofstream(tmp / "file") << "x"; }
  // A regular file at the path fails with the operating system's ENOTDIR text.
  EXPECT_EQ(create_private_dir(tmp / "file").error(), "Not a directory (os error 20)");
}

TEST(AppPaths, TemporaryFallbacksRefuseFoldersThatAreNotOurs) {
  test::TempDir tmp;
  auto made = safe_private_subdir(tmp.path(), "mirelkovan");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, tmp / "mirelkovan");
  EXPECT_EQ(mode_of(*made), 0700u);
  // A second call on the folder it already made returns the same path.
  EXPECT_EQ(safe_private_subdir(tmp.path(), "mirelkovan"), made);  // again: accepted

  fs::create_directory(tmp / "target");
  fs::create_directory_symlink(tmp / "target", tmp / "link");
  // A symlink is refused even though its target is a real directory.
  EXPECT_FALSE(safe_private_subdir(tmp.path(), "link"));
  fs::create_directory(tmp / "open");
  ::chmod((tmp / "open").c_str(), 01777);
  // A world-writable sticky folder (01777) is refused.
  EXPECT_FALSE(safe_private_subdir(tmp.path(), "open"));
  { std::ofstream(tmp / "plain") << "x"; }
  EXPECT_FALSE(safe_private_subdir(tmp.path(), "plain"));
  // Only root can chown to another user, so the ownership check runs only under euid 0.
  if (::geteuid() == 0) {
    fs::create_directory(tmp / "theirs");
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(safe_private_subdir(tmp.path(), "theirs"));
  }
}

}  // namespace
}  // namespace mk
