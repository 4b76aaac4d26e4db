/*
 * Turns probe output into one lower-case OS word. The uname name settles macOS or Windows at once.
 * For any other name, the os-release ID is matched against a table of distributions, and ID_LIKE
 * gives family fallbacks after that. The caller runs os_from_system_name first and reads
 * os-release only when it returns none.
 */
#include "ssh/monitor/os_detect.hpp"

#include <array>

#include "lib/white_space.hpp"
#include "ssh/monitor/text_scan.hpp"

namespace mk {

namespace {

// The value after `prefix`: double quotes stripped from both ends, trimmed, lower-cased.
std::string release_value(std::string_view rest) {
  while (rest.starts_with('"')) rest.remove_prefix(1);
  while (rest.ends_with('"')) rest.remove_suffix(1);
  // Example: a rest of `"CentOS Stream"` gives "centos stream", which matches the centos row's
  // second entry.
  return ascii_lower(trim_white_space(rest));
}

struct DistroRow {
  std::array<std::string_view, 2> equals;  // empty entries never match
  std::string_view contains;               // empty: no substring test
  std::string_view word;
};

// Tried in order on ID; the first row that holds gives the word.
constexpr std::array<DistroRow, 16> kDistros{{
    {{"ubuntu", ""}, "", "ubuntu"},
    {{"debian", ""}, "", "debian"},
    {{"raspbian", ""}, "raspberry", "raspberrypi"},
    {{"centos", "centos stream"}, "", "centos"},
    {{"fedora", ""}, "", "fedora"},
    {{"redhat", ""}, "rhel", "redhat"},
    {{"alpine", ""}, "", "alpine"},
    {{"alma", "almalinux"}, "", "alma"},
    {{"arch", "archlinux"}, "", "arch"},
    {{"rocky", ""}, "", "rocky"},
    {{"manjaro", ""}, "", "manjaro"},
    {{"sles", ""}, "suse", "suse"},
    {{"kali", ""}, "", "kali"},
    {{"", ""}, "mint", "mint"},
    {{"ol", ""}, "oracle", "oracle"},
    {{"amzn", ""}, "amazon", "amazon"},
}};

bool row_matches(const DistroRow& row, std::string_view id) {
  for (std::string_view e : row.equals) {
    if (!e.empty() && id == e) return true;
  }
  // An exact match is tried first; the substring test lets an id such as "linuxmint" reach the
  // mint row, whose equals entries are both empty.
  return !row.contains.empty() && contains(id, row.contains);
}

}  // namespace

std::string system_name(std::string_view uname_output) {
  return ascii_lower(trim_white_space(first_line(uname_output)));
}

std::optional<std::string> detect_distribution(std::string_view os_release) {
  std::optional<std::string> id;
  std::optional<std::string> id_like;
  for (std::string_view line : text_lines(os_release)) {
    line = trim_white_space(line);
    // "ID_LIKE=" does not start with "ID=", so the two tests never overlap, and a later line of
    // either kind replaces an earlier one.
    if (line.starts_with("ID=")) {
      id = release_value(line.substr(3));
    } else if (line.starts_with("ID_LIKE=")) {
      id_like = release_value(line.substr(8));
    }
  }
  if (id) {
    for (const DistroRow& row : kDistros) {
      if (row_matches(row, *id)) return std::string(row.word);
    }
  }
  if (id_like) {
    if (contains(*id_like, "debian") || contains(*id_like, "ubuntu")) {
      // Example: ID=pop with ID_LIKE="ubuntu debian" gives "debian", because "ubuntu" is only kept
      // when the ID itself contains it.
      return std::string(id && contains(*id, "ubuntu") ? "ubuntu" : "debian");
    }
    if (contains(*id_like, "rhel") || contains(*id_like, "fedora")) return "fedora";
    if (contains(*id_like, "arch")) return "arch";
  }
  if (id && contains(*id, "linux")) return "linux";
  return std::nullopt;
}

std::optional<std::string> os_from_system_name(std::string_view name) {
  if (contains(name, "darwin")) return "macos";
  // Linux names return none so that the caller reads os-release next.
  if (contains(name, "linux")) return std::nullopt;
  if (contains(name, "mingw") || contains(name, "cygwin")) return "windows";
  return std::nullopt;
}

std::string os_from_release(std::string_view name, std::string_view os_release) {
  if (auto distro = detect_distribution(os_release)) return *distro;
  if (contains(name, "linux")) return "linux";
  // With no distribution and no Linux name, the system name itself is the answer, such as
  // "freebsd"; an empty uname gives "unknown".
  return name.empty() ? "unknown" : std::string(name);
}

}  // namespace mk
