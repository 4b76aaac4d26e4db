/*
 * Turns SFTP attributes into the directory entries sent to the page and attaches owner names to
 * them. listed_entry records each entry with its numeric ids. owner_command builds a getent
 * command for the collected ids, and owner_name_map parses that command's output, first passed
 * through drop_cut_line when the output was cut. build_file_entries joins the two name maps with
 * the listed entries, falling back to the numbers, and file_entry_json renders each result.
 */
#include "ssh/sftp/file_entry.hpp"

#include "lib/json_utf8.hpp"
#include "lib/white_space.hpp"

namespace mk {

std::string permission_text(std::optional<uint32_t> permissions) {
  uint32_t p = permissions.value_or(0);
  std::string t(9, '-');
  const char kinds[] = {'r', 'w', 'x'};
  for (int i = 0; i < 9; ++i) {
    // Bit 0400 shifted right by i walks owner, group and other read, write and execute. For
    // example, 0755 gives "rwxr-xr-x".
    if (p & (0400u >> i)) t[i] = kinds[i % 3];
  }
  return t;
}

bool is_directory(std::optional<uint32_t> permissions) {
  return permissions && (*permissions & sftp::kTypeMask) == sftp::kTypeDirectory;
}

ListedEntry listed_entry(std::string name, const sftp::Attrs& a) {
  ListedEntry e;
  e.name = std::move(name);
  e.permissions = permission_text(a.permissions);
  e.uid = a.uid;
  e.gid = a.gid;
  // A missing size or mtime becomes 0.
  e.size = a.size.value_or(0);
  e.mtime = a.mtime.value_or(0);
  e.is_dir = is_directory(a.permissions);
  return e;
}

namespace {

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<uint32_t> parse_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Ten digits always fit in uint64_t, so the overflow test below is exact. For example,
  // "4294967296" passes this length test but is then rejected.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

void add_line(std::string_view line, NameMap& map) {
  size_t c1 = line.find(':');
  if (c1 == std::string_view::npos) return;
  size_t c2 = line.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return;
  size_t c3 = line.find(':', c2 + 1);
  // The third colon-separated field, running to the next colon or to the end of the line, is the
  // uid in passwd lines and the gid in group lines. For example, "root:x:0:0:..." maps 0 to
  // "root".
  std::string_view third = line.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1);
  std::optional<uint32_t> id = parse_id(trim_white_space(third));
  if (!id) return;
  // The name is everything before the first colon. Assigning over an existing key lets a later
  // line with the same id win.
  map[*id] = std::string(line.substr(0, c1));
}

}  // namespace

NameMap owner_name_map(std::string_view text) {
  NameMap map;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A CR is removed only before a newline; a final line without a newline keeps its text as is.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    add_line(line, map);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return map;
}

std::string owner_command(std::string_view database, const std::set<uint32_t>& ids) {
  std::string joined;
  // The ids come from a std::set, so they are distinct and ascending, for example "0 1000".
  for (uint32_t id : ids) {
    if (!joined.empty()) joined += ' ';
    joined += std::to_string(id);
  }
  // "|| true" makes the command's exit status success even when getent fails, and stderr is
  // discarded.
  return "getent " + std::string(database) + " " + joined + " 2>/dev/null || true";
}

std::string_view drop_cut_line(std::string_view text) {
  size_t nl = text.rfind('\n');
  // The text is kept up to and including its last newline. For example, "a\nb" gives "a\n", and
  // text with no newline gives an empty view.
  return nl == std::string_view::npos ? std::string_view() : text.substr(0, nl + 1);
}

std::vector<FileEntry> build_file_entries(const std::vector<ListedEntry>& listed,
                                          const NameMap& users, const NameMap& groups) {
  auto name_of = [](const NameMap& m, uint32_t id) {
    auto it = m.find(id);
    // An id with no name falls back to its decimal number.
    return it == m.end() ? std::to_string(id) : it->second;
  };
  std::vector<FileEntry> out;
  out.reserve(listed.size());
  for (const ListedEntry& l : listed) {
    FileEntry e;
    e.name = l.name;
    e.size = l.size;
    e.mtime = static_cast<int64_t>(l.mtime);
    e.is_dir = l.is_dir;
    e.permissions = l.permissions;
    // Both ids give "user:group", one id gives that name alone, and no ids leave owner empty.
    if (l.uid && l.gid) {
      e.owner = name_of(users, *l.uid) + ":" + name_of(groups, *l.gid);
    } else if (l.uid) {
      e.owner = name_of(users, *l.uid);
    } else if (l.gid) {
      e.owner = name_of(groups, *l.gid);
    }
    out.push_back(std::move(e));
  }
  return out;
}

OrderedJson file_entry_json(const FileEntry& e) {
  OrderedJson j = OrderedJson::object();
  j["name"] = utf8_lossy(e.name);
  j["size"] = e.size;
  j["mtime"] = e.mtime;
  j["is_dir"] = e.is_dir;
  if (e.permissions) j["permissions"] = *e.permissions;
  if (e.owner) j["owner"] = utf8_lossy(*e.owner);
  return j;
}

}  // namespace mk
