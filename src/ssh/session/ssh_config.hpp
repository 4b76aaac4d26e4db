#pragma once
// The connection settings the page sends for a session.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

struct SshConfig {
  std::string id;
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::optional<std::string> method;
  std::optional<std::string> password;
  std::optional<std::string> key_path;
};

// An object keyed "id", "host", "port", "username", "method", "password", "key_path", or an
// array of exactly those seven values in that order; the texts are the record rules' texts
// ("missing field `port`", "invalid length 6, expected struct SshConfig with 7 elements", ...).
Result<SshConfig> read_ssh_config(const Json& value);

}  // namespace mk
