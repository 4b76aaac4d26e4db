#pragma once
// The host store's records, members in declared order (the order of their JSON forms).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mk {

// A saved host (table `hosts`). `key_path` travels as "keyPath", `group` as "group".
struct Host {
  std::string id;
  std::string label;
  std::string address;
  uint16_t port = 0;
  std::string username;
  std::optional<std::string> method;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
  std::optional<std::string> group;
  std::optional<std::string> icon;

  bool operator==(const Host&) const = default;
};

// A saved port-forwarding rule (table `tunnels`), kept without interpretation.
struct Tunnel {
  std::string id;
  std::string host_id;
  uint16_t local_port = 0;
  std::string dest_host;
  uint16_t dest_port = 0;
  std::string direction;
  bool auto_start = false;
  std::string label;

  bool operator==(const Tunnel&) const = default;
};

// The AI settings (the one `ai_config` row, id 'default').
struct AiConfig {
  std::string base_url;
  std::string api_key;
  std::string model;

  bool operator==(const AiConfig&) const = default;
};

// The database summary answered by `get_db_info`.
struct DbInfo {
  std::string db_path;
  uint32_t hosts_count = 0;
  uint32_t tunnels_count = 0;
};

// The backup file's root.
struct BackupData {
  std::vector<Host> hosts;
  std::vector<std::string> groups;
  std::vector<Tunnel> tunnels;
  std::optional<AiConfig> ai_config;
};

}  // namespace mk
