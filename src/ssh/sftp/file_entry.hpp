#pragma once
// Directory entries as the page gets them, and the owner names looked up for them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "ssh/sftp/sftp_wire.hpp"

namespace mk {

struct FileEntry {
  std::string name;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool is_dir = false;
  std::optional<std::string> permissions;
  std::optional<std::string> owner;
};

// One listed entry before its owner names are known.
struct ListedEntry {
  std::string name;
  std::string permissions;
  std::optional<uint32_t> uid;
  std::optional<uint32_t> gid;
  uint64_t size = 0;
  uint64_t mtime = 0;
  bool is_dir = false;
};

using NameMap = std::map<uint32_t, std::string>;

// "rwxr-xr-x" from the low nine bits; nine "-" without the attribute.
std::string permission_text(std::optional<uint32_t> permissions);
// The directory type bits are set (links and entries without permissions are no directories).
bool is_directory(std::optional<uint32_t> permissions);
ListedEntry listed_entry(std::string name, const sftp::Attrs& attrs);

// Id to name from `getent passwd` or `getent group` output: name:x:id:... lines; lines that do
// not fit are skipped, a later line with the same id wins.
NameMap owner_name_map(std::string_view text);
// "getent passwd 0 1000 2>/dev/null || true": built from the numeric ids only.
std::string owner_command(std::string_view database, const std::set<uint32_t>& ids);
// Output cut at the exec cap loses its last, incomplete line.
std::string_view drop_cut_line(std::string_view text);

std::vector<FileEntry> build_file_entries(const std::vector<ListedEntry>& listed,
                                          const NameMap& users, const NameMap& groups);

// {"name","size","mtime","is_dir","permissions","owner"} in this order, absent members left
// out; names that are not valid UTF-8 show U+FFFD.
OrderedJson file_entry_json(const FileEntry& e);

}  // namespace mk
