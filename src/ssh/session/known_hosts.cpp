#include "ssh/session/known_hosts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "lib/json.hpp"

namespace mk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "known_hosts.json";
constexpr std::string_view kFingerprint = "fingerprint_sha256";
constexpr std::string_view kPublicKey = "public_key_openssh";

// ---- locations (stand-in until the shared app-path helpers land) ----

constexpr const char* kAppId = "io.mirelkovan.app";

std::optional<fs::path> app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return fs::path(xdg) / kAppId;
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return fs::path(home) / ".local" / "share" / kAppId;
  }
  return std::nullopt;
}

// <temp>/<name> when it is absent or a folder of ours that nobody else can write.
std::optional<fs::path> safe_temp_subdir(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp && *tmp == '/' ? tmp : "/tmp") / name;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? std::optional(dir) : std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return std::nullopt;
  }
  return dir;
}

// ---- file helpers ----

std::string os_error_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole file; errno-style failure code otherwise.
struct ReadOutcome {
  std::string text;
  int error = 0;
};

ReadOutcome read_file(const fs::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) return {{}, errno};
  ReadOutcome out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Creates the missing folders of `dir`, each owner-only.
Status make_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return err(os_error_text(ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = make_dirs(dir.parent_path()); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  return {};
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

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Temp file in the same folder (0600), fsync, rename over `path`, fsync the folder.
Status write_atomically(const fs::path& path, std::string_view text) {
  fs::path dir = path.parent_path();
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  Fd f{::mkostemp(tmpl.data(), O_CLOEXEC)};
  if (f.fd < 0) return err(os_error_text(errno));
  auto fail = [&](Status s) {
    ::unlink(tmpl.c_str());
    return s;
  };
  if (::fchmod(f.fd, 0600) != 0) return fail(err(os_error_text(errno)));
  if (auto s = write_all(f.fd, text); !s) return fail(std::move(s));
  if (::fsync(f.fd) != 0) return fail(err(os_error_text(errno)));
  if (::close(f.fd) != 0) {
    f.fd = -1;
    return fail(err(os_error_text(errno)));
  }
  f.fd = -1;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(err(os_error_text(errno)));
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

// ---- parsing: all or nothing ----

// Builds the map from SAX events: an object of objects, each holding the two string members
// exactly once (other members skipped, whatever their value).
class KnownHostsSax : public nlohmann::json_sax<Json> {
 public:
  KnownHostsMap map;
  std::string problem;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary"); }
  bool string(string_t& s) override {
    if (skip_ > 0 || depth_ != 2) return scalar("a string");
    std::string* slot = member_ == kFingerprint ? &rec_.fingerprint_sha256
                        : member_ == kPublicKey ? &rec_.public_key_openssh
                                                : nullptr;
    if (slot) *slot = std::move(s);
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool end_object() override {
    if (skip_ == 0 && depth_ == 2) {
      if (!seen_fp_ || !seen_pk_) return fail("a record lacks a member");
      map.insert_or_assign(id_, std::move(rec_));
    }
    return close();
  }
  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    if (depth_ == 1) {
      id_ = k;
    } else {
      member_ = k;
      bool& seen = k == kFingerprint ? seen_fp_ : seen_pk_;
      if (k == kFingerprint || k == kPublicKey) {
        if (seen) return fail("a record names a member twice");
        seen = true;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  bool fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return false;
  }
  bool scalar(const char* what) {
    if (skip_ > 0) return true;
    if (depth_ == 2) {
      if (member_ == kFingerprint || member_ == kPublicKey) {
        return fail(std::string("a record member is ") + what + ", not a string");
      }
      return true;  // an extra member: skipped
    }
    return fail(std::string("unexpected ") + what);
  }
  bool open(bool object) {
    if (skip_ > 0 || depth_ == 2) {
      if (skip_ == 0 && (member_ == kFingerprint || member_ == kPublicKey)) {
        return fail("a record member is not a string");
      }
      ++skip_;
      return true;
    }
    if (!object) return fail("unexpected array");
    ++depth_;
    if (depth_ == 2) {
      rec_ = {};
      member_.clear();
      seen_fp_ = seen_pk_ = false;
    }
    return true;
  }
  bool close() {
    if (skip_ > 0) {
      --skip_;
    } else {
      --depth_;
    }
    return true;
  }

  int depth_ = 0;  // 1 inside the outer object, 2 inside a record
  int skip_ = 0;   // nesting inside a skipped member's value
  std::string id_;
  std::string member_;
  KnownHostRecord rec_;
  bool seen_fp_ = false, seen_pk_ = false;
};

}  // namespace

std::string known_host_id(std::string_view host, std::uint16_t port) {
  return std::string(host) + ":" + std::to_string(port);
}

fs::path known_hosts_path() {
  if (auto dir = app_data_dir()) return *dir / kFileName;
  if (auto dir = safe_temp_subdir("mirelkovan")) return *dir / kFileName;
  return {};
}

Result<KnownHostsMap> parse_known_hosts(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("the file starts with a byte-order mark");
  KnownHostsSax sax;
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  if (!ok) return err(sax.problem.empty() ? "not a JSON object of records" : sax.problem);
  return std::move(sax.map);
}

std::string render_known_hosts(const KnownHostsMap& map) {
  OrderedJson root = OrderedJson::object();
  for (const auto& [id, rec] : map) {
    OrderedJson r = OrderedJson::object();
    r[std::string(kFingerprint)] = rec.fingerprint_sha256;
    r[std::string(kPublicKey)] = rec.public_key_openssh;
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

  if (auto s = make_dirs(path.parent_path()); !s) return s;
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
  return write_atomically(path, render_known_hosts(map));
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
         ": connect a terminal to this host and accept its key first";
}

}  // namespace mk
