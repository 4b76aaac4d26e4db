// Owner names from getent output, entries and their owner texts, and the names transfers show.
#include <gtest/gtest.h>

#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/transfer_progress.hpp"

namespace mk::test {
namespace {

// Joins the pairs as "id=name;" in the map's own iteration order, so each expected string below
// also fixes that order.
std::string map_text(const NameMap& m) {
  std::string t;
  for (const auto& [id, name] : m) t += std::to_string(id) + "=" + name + ";";
  return t;
}

// Only the first and third colon-separated fields count. The id must be a plain decimal that fits
// in 32 bits, so "+7" gives 7, while "-5", "4294967296", "1a" and a line with only two fields are
// skipped. Spaces around the id are trimmed, but the name keeps them.
TEST(OwnerNames, GetentLines) {
  struct Case {
    std::string text;
    std::string map;
  };
  // When an id repeats, the later line's name replaces the earlier one, and an empty name is still
  // kept.
  const Case cases[] = {
      {"", ""},
      {"root:x:0:0:root:/root:/bin/bash\nwheel:x:10:alice,bob", "0=root;10=wheel;"},
      {"name:x: 42 :rest\r\n", "42=name;"},
      {"a:x:+7\nb:x:-5\nc:x:4294967296\nd:x\ne:x:4294967295", "7=a;4294967295=e;"},
      {"first:x:5\nsecond:x:5\n", "5=second;"},
      {" spaced :x:6:", "6= spaced ;"},
      {"u:x:1a\n:x:8", "8=;"},
  };
  for (const Case& c : cases) EXPECT_EQ(map_text(owner_name_map(c.text)), c.map) << c.text;

  // Output cut at the cap loses its last, incomplete line ("alice:x:10" of "alice:x:1001:...").
  std::string cut = "root:x:0:0\nalice:x:10";
  // Everything after the last newline is dropped, so text without any newline comes back empty.
  EXPECT_EQ(map_text(owner_name_map(drop_cut_line(cut))), "0=root;");
  EXPECT_EQ(drop_cut_line("no line end"), "");

  // The ids come out in ascending order ({1000, 0} gives "0 1000"), and "|| true" keeps a lookup
  // that finds nothing from failing the command.
  EXPECT_EQ(owner_command("passwd", {1000, 0}), "getent passwd 0 1000 2>/dev/null || true");
  EXPECT_EQ(owner_command("group", {7}), "getent group 7 2>/dev/null || true");
}

// The owner shows "user:group" when both ids are set and only the one present otherwise. An id
// without a name shows in decimal, and with no ids the owner field is left out of the JSON
// entirely.
TEST(OwnerNames, EntriesAndOwnerTexts) {
  sftp::Attrs dir;
  dir.permissions = 040755;
  dir.uid = 0;
  dir.gid = 0;
  dir.size = 4096;
  dir.mtime = 1700000000;
  sftp::Attrs only_gid;
  only_gid.gid = 10;
  sftp::Attrs only_uid;
  only_uid.uid = 1000;
  // The type bits mark a link, which gives is_dir false, and only the low nine bits become the
  // "rwxrwxrwx" text.
  only_uid.permissions = 0120777;  // a link
  std::vector<ListedEntry> listed = {listed_entry("d", dir), listed_entry("g", only_gid),
                                     listed_entry("u", only_uid), listed_entry("bare", {})};
  NameMap users = {{0, "root"}};
  NameMap groups = {{0, "wheel"}, {10, "staff"}};
  auto entries = build_file_entries(listed, users, groups);
  std::string all;
  for (const FileEntry& e : entries) all += to_text(file_entry_json(e)) + "\n";
  EXPECT_EQ(all,
            "{\"name\":\"d\",\"size\":4096,\"mtime\":1700000000,\"is_dir\":true,"
            "\"permissions\":\"rwxr-xr-x\",\"owner\":\"root:wheel\"}\n"
            "{\"name\":\"g\",\"size\":0,\"mtime\":0,\"is_dir\":false,\"permissions\":\"---------\","
            "\"owner\":\"staff\"}\n"
            "{\"name\":\"u\",\"size\":0,\"mtime\":0,\"is_dir\":false,\"permissions\":\"rwxrwxrwx\","
            "\"owner\":\"1000\"}\n"
            "{\"name\":\"bare\",\"size\":0,\"mtime\":0,\"is_dir\":false,\"permissions\":\"---------"
            "\"}\n");
  // Without names the ids show in decimal.
  EXPECT_EQ(build_file_entries(listed, {}, {})[0].owner, "0:0");
}

// Both "/" and "\" separate components, and trailing separators are skipped. A root, drive, UNC
// share, ".", "..", an empty path or a name that is not UTF-8 all give no component.
TEST(TransferNames, LastPathComponent) {
  struct Case {
    const char* path;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {"/home/user/report.pdf", "report.pdf"},
      {"/var/log/", "log"},
      {"/", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"a/..", nullptr},
      {"a/./", "a"},
      {"dir\\file.txt", "file.txt"},
      {"C:\\", nullptr},
      {"C:", nullptr},
      {"C:\\Users\\me\\x.bin", "x.bin"},
      {"\\\\server\\share", nullptr},
      {"\\\\server\\share\\f", "f"},
      {"plain", "plain"},
      {"bad\xff", nullptr},
  };
  for (const Case& c : cases) {
    auto got = last_path_component(c.path);
    if (c.name) {
      EXPECT_EQ(got.value_or("<none>"), c.name) << c.path;
    } else {
      // gtest only streams the message when the check fails, so *got is read only when got holds a
      // value.
      EXPECT_FALSE(got) << c.path << " gave " << *got;
    }
  }
}

}  // namespace
}  // namespace mk::test
