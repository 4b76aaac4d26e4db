// The macOS resource script, run here by sh with stand-in macOS commands first on the PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "monitor/fake_macos.hpp"
#include "ssh/monitor/macos_resources.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

// The script's output with `dir` first on the PATH, as a remote login shell would run it.
std::string run_script(const std::filesystem::path& dir) {
  std::string path = dir.string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  ProcessResult r = run_process({"env", "PATH=" + path, "sh", "-c", macos_resources_script()});
  return r.out + r.err;
}

TEST(MacosScript, MeasuresWhatItStates) {
  TempDir dir("mk-fake-macos");
  write_fake_macos(dir.path());
  std::string out = run_script(dir.path());
  auto r = read_macos_resources(out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, fake_macos_record()) << out;
}

TEST(MacosScript, CommandsThatFailGiveZeros) {
  TempDir dir("mk-fake-macos");
  for (const char* name : {"sysctl", "vm_stat", "top", "df", "netstat"}) {
    write_fake_command(dir.path(), name, "echo failed >&2; exit 1\n");
  }
  std::string out = run_script(dir.path());
  auto r = read_macos_resources(out);
  ASSERT_TRUE(r) << r.error();
  HostResources want;
  want.cpu_cores = 1;
  EXPECT_EQ(*r, want) << out;
}

TEST(MacosScript, OutputThatIsNoRecordIsRefusedWithTheOutput) {
  TempDir dir("mk-fake-macos");
  write_fake_macos(dir.path());
  // A processor count that is no number; then a warning printed before the object.
  write_fake_command(dir.path(), "sysctl", "[ \"$2\" = hw.ncpu ] && echo ten\nexit 0\n");
  std::string out = run_script(dir.path());
  auto r = read_macos_resources(out);
  ASSERT_FALSE(r);
  size_t bad = out.find(":ten,") + 3;  // reading stops at the "e" of "ten"
  EXPECT_EQ(r.error(), "Invalid resources JSON: expected ident at line 1 column " +
                           std::to_string(bad) + " (" + out + ")");

  auto warned = read_macos_resources("Warning: something\n{}");
  ASSERT_FALSE(warned);
  EXPECT_EQ(warned.error(),
            "Invalid resources JSON: expected value at line 1 column 1 (Warning: something\n{})");
}

}  // namespace
}  // namespace mk::test
