// Operating-system detection from uname output and /etc/os-release.
#include <gtest/gtest.h>

#include "ssh/monitor/os_detect.hpp"

namespace mk {
namespace {

// detect_os's decision for a uname output and the os-release text the host would give.
std::string decide(std::string_view uname, std::string_view os_release) {
  std::string name = system_name(uname);
  if (auto settled = os_from_system_name(name)) return *settled;
  return os_from_release(name, os_release);
}

TEST(OsDetect, Distributions) {
  struct Case {
    std::string os_release;
    std::string word;  // "" for none
  } cases[] = {
      {"NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n", "ubuntu"},
      {"ID=debian", "debian"},
      {"ID=RASPBIAN", "raspberrypi"},
      {"ID=raspberrypios", "raspberrypi"},
      {"ID=\"centos\"", "centos"},
      {"ID=\"centos stream\"", "centos"},
      {"ID=fedora", "fedora"},
      {"ID=rhel", "redhat"},
      {"ID=redhat", "redhat"},
      {"ID=alpine", "alpine"},
      {"ID=almalinux", "alma"},
      {"ID=archlinux", "arch"},
      {"ID=rocky\nID_LIKE=\"rhel centos fedora\"", "rocky"},
      {"ID=\"rocky\"\nID_LIKE=rhel centos fedora", "rocky"},
      {"ID=manjaro\nID_LIKE=arch", "manjaro"},
      {"ID=opensuse-tumbleweed", "suse"},
      {"ID=sles", "suse"},
      {"ID=kali", "kali"},
      {"ID=linuxmint", "mint"},
      {"ID=ol", "oracle"},
      {"ID=amzn", "amazon"},
      // Rows are tried in order: "rhel" is found before "suse" or "mint".
      {"ID=rhel-suse-mint", "redhat"},
      // ID_LIKE settles what no row matches.
      {"ID=pop\nID_LIKE=\"ubuntu debian\"", "debian"},
      {"ID=ubuntu-core\nID_LIKE=debian", "ubuntu"},
      {"ID_LIKE=ubuntu", "debian"},
      {"ID=nobara\nID_LIKE=fedora", "fedora"},
      {"ID=endeavouros\nID_LIKE=arch", "arch"},
      // Single quotes stay part of the value; the last line of a kind wins; lines are trimmed,
      // values lower-cased and stripped of double quotes at both ends.
      {"ID='debian'", ""},
      {"ID=debian\nID=fedora", "fedora"},
      {"  ID=\"\"Debian\"  \r\n", "debian"},
      {"VERSION_ID=12\nPRETTY_NAME=\"ID=debian\"", ""},
      {"ID=clear-linux-os", "linux"},
      {"ID=gentoo", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_distribution(c.os_release).value_or(""), c.word) << c.os_release;
  }
}

TEST(OsDetect, Decisions) {
  struct Case {
    std::string uname;
    std::string os_release;
    std::string answer;
  } cases[] = {
      {"Darwin", "ID=debian", "macos"},
      {"  DARWIN  \nextra", "", "macos"},
      {"Linux", "ID=ubuntu", "ubuntu"},
      {"Linux", "ID=rocky\nID_LIKE=\"rhel centos fedora\"", "rocky"},
      {"Linux", "ID='debian'", "linux"},
      {"Linux", "", "linux"},
      {"MINGW64_NT-10.0", "ID=debian", "windows"},
      {"CYGWIN_NT-10.0", "", "windows"},
      {"FreeBSD", "", "freebsd"},
      {"FreeBSD", "ID=freebsd", "freebsd"},
      {"SunOS\r\n", "", "sunos"},
      {"", "", "unknown"},
      {"   ", "", "unknown"},
      {"", "ID=debian", "debian"},
      // Only ASCII letters are lower-cased.
      {"ÄBC", "", "Äbc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(c.uname, c.os_release), c.answer) << c.uname << " / " << c.os_release;
  }
  // Only a Linux uname or an unsettled one reads os-release.
  EXPECT_FALSE(os_from_system_name("linux"));
  EXPECT_FALSE(os_from_system_name("freebsd"));
  EXPECT_EQ(os_from_system_name("darwin").value_or(""), "macos");
}

}  // namespace
}  // namespace mk
