#pragma once
// known_hosts.json: the host keys the user chose to remember, keyed "host:port".
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

struct KnownHostRecord {
  std::string fingerprint_sha256;
  std::string public_key_openssh;
  bool operator==(const KnownHostRecord&) const = default;
};

// Host id ("{host}:{port}", host text unchanged) to its remembered key.
using KnownHostsMap = std::map<std::string, KnownHostRecord>;

// "{host}:{port}" with the host text exactly as configured.
std::string known_host_id(std::string_view host, std::uint16_t port);

// <app-data dir>/known_hosts.json, else <temp>/mirelkovan/known_hosts.json when that private
// folder (created 0700) is safe: ours, not a symlink, not writable by others. Empty when neither
// can be used: loading an empty path gives an empty map and saving to it fails.
std::filesystem::path known_hosts_path();

// The whole file, all or nothing: a missing, unreadable or malformed file (a byte-order mark
// included) gives an empty map.
KnownHostsMap load_known_hosts(const std::filesystem::path& path);

// Adds (or replaces) one entry on disk. Process-wide serialised: re-reads the file, merges,
// writes a temp file in the same folder (0600, fsync) and renames it over the old one. A file
// that exists but cannot be parsed is first renamed to "known_hosts.json.bad-<UTC stamp>".
// Creates missing parent folders (0700). Returns the failing step's text.
Status save_known_host(const std::filesystem::path& path, const std::string& host_id,
                       const KnownHostRecord& record);

// The file's layout: two-space indent, records' members in declaration order, no final newline.
std::string render_known_hosts(const KnownHostsMap& map);
// Parses the file text; the error says why it is unreadable.
Result<KnownHostsMap> parse_known_hosts(std::string_view text);

// What the host-key check decides from the connection's map alone.
enum class HostKeyDecision { Accept, Mismatch, Unknown };
struct HostKeyVerdict {
  HostKeyDecision decision;
  std::string failure_text;  // the mismatch text; empty otherwise
};
// Known and equal (exact text) -> Accept; known and different -> Mismatch with
// "Host key mismatch for {id} (known={stored}, got={presented})"; absent -> Unknown.
HostKeyVerdict check_known_host(const KnownHostsMap& known, const std::string& host_id,
                                const std::string& fingerprint);

// The refusal for an on-demand connect that meets a key with no entry; it names what works:
// "Host key not verified for {host}:{port}: connect a terminal to this host and accept and
// remember its key first".
std::string unknown_host_key_text(const std::string& host_id);

}  // namespace mk
