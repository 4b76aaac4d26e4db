#include "ssh/session/known_hosts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>

#include "lib/app_paths.hpp"
#include "lib/file_io.hpp"
#include "lib/json.hpp"
#include "lib/json_reader.hpp"
#include "lib/os_error.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "known_hosts.json";
constexpr const char* kFingerprint = "fingerprint_sha256";
constexpr const char* kPublicKey = "public_key_openssh";

// The whole file, or the errno of the failed open/read.
struct ReadOutcome {
  std::string text;
  int error = 0;
};

ReadOutcome read_file(const fs::path& path) {
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!f) return {{}, errno};
  ReadOutcome out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Renames a file we could not use to "<name>.bad-<UTC stamp>[-n]" so nothing is lost.
Status move_aside(const fs::path& path) {
  std::string base = path.string() + ".bad-" + utc_stamp();
  std::string target = base;
  struct stat st {};
  for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n) target = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) return err(os_error_text(errno));
  return {};
}

// One record: both members exactly once and strings; other members are skipped.
KnownHostRecord read_record(JsonReader& r) {
  if (r.peek() != JsonReader::Kind::Object) r.fail_invalid_type("struct KnownHostRecord");
  r.begin_object();
  std::optional<std::string> fingerprint, public_key;
  std::string member;
  while (r.next_member(member)) {
    std::optional<std::string>* slot = member == kFingerprint ? &fingerprint
                                       : member == kPublicKey ? &public_key
                                                              : nullptr;
    if (!slot) {
      r.skip_value();
      continue;
    }
    if (slot->has_value()) r.fail("duplicate field `" + member + "`");
    if (r.peek() != JsonReader::Kind::String) r.fail_invalid_type("a string");
    *slot = r.read_string();
  }
  if (!fingerprint) r.fail(std::string("missing field `") + kFingerprint + "`");
  if (!public_key) r.fail(std::string("missing field `") + kPublicKey + "`");
  return {std::move(*fingerprint), std::move(*public_key)};
}

}  // namespace

std::string known_host_id(std::string_view host, std::uint16_t port) {
  return std::string(host) + ":" + std::to_string(port);
}

fs::path known_hosts_path() {
  if (auto dir = resolve_app_data_dir()) return *dir / kFileName;
  if (auto dir = safe_temp_subdir("mirelkovan")) return *dir / kFileName;
  return {};
}

Result<KnownHostsMap> parse_known_hosts(std::string_view text) {
  return read_json_text(text, [](JsonReader& r) {
    KnownHostsMap map;
    if (r.peek() != JsonReader::Kind::Object) r.fail_invalid_type("a map");
    r.begin_object();
    std::string id;
    while (r.next_member(id)) map.insert_or_assign(id, read_record(r));  // a later id wins
    return map;
  });
}

std::string render_known_hosts(const KnownHostsMap& map) {
  OrderedJson root = OrderedJson::object();
  for (const auto& [id, rec] : map) {
    OrderedJson r = OrderedJson::object();
    r[kFingerprint] = rec.fingerprint_sha256;
    r[kPublicKey] = rec.public_key_openssh;
    root[id] = std::move(r);
  }
  return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

KnownHostsMap load_known_hosts(const fs::path& path) {
  if (path.empty()) return {};
  auto read = read_file(path);
  if (read.error != 0) return {};
  auto parsed = parse_known_hosts(read.text);
  return parsed ? std::move(*parsed) : KnownHostsMap{};
}

Status save_known_host(const fs::path& path, const std::string& host_id,
                       const KnownHostRecord& record) {
  if (path.empty()) return err("No safe folder for known_hosts.json");
  static std::mutex save_mutex;  // one writer at a time in this process
  std::lock_guard lock(save_mutex);

  if (auto s = create_private_dir(path.parent_path()); !s) return s;
  // Merge with what is on disk now, so saves of other connections are kept. A file that
  // cannot be read or parsed is kept aside rather than overwritten.
  KnownHostsMap map;
  auto read = read_file(path);
  if (read.error == 0) {
    if (auto parsed = parse_known_hosts(read.text)) {
      map = std::move(*parsed);
    } else if (auto s = move_aside(path); !s) {
      return s;
    }
  } else if (read.error != ENOENT) {
    if (auto s = move_aside(path); !s) return s;
  }
  map.insert_or_assign(host_id, record);
  // Temporary file beside it, flushed, renamed over it: never a partly written file.
  return write_whole_file(path.string(), render_known_hosts(map), ReplacedMode::OwnerOnly);
}

HostKeyVerdict check_known_host(const KnownHostsMap& known, const std::string& host_id,
                                const std::string& fingerprint) {
  auto it = known.find(host_id);
  if (it == known.end()) return {HostKeyDecision::Unknown, {}};
  if (it->second.fingerprint_sha256 == fingerprint) return {HostKeyDecision::Accept, {}};
  return {HostKeyDecision::Mismatch, "Host key mismatch for " + host_id +
                                         " (known=" + it->second.fingerprint_sha256 +
                                         ", got=" + fingerprint + ")"};
}

std::string unknown_host_key_text(const std::string& host_id) {
  return "Host key not verified for " + host_id +
         ": connect a terminal to this host and accept and remember its key first";
}

}  // namespace mk
