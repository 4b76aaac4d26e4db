/*
 * Reads the page's connection settings through the record rules: kSshConfig names the seven fields
 * in the order an array must give them, marks id, host, port and username as required, and reads
 * the other three as optional texts.
 */
#include "ssh/session/ssh_config.hpp"

#include "lib/json_record.hpp"

namespace mk {

namespace {

// clang-format off
constexpr auto kSshConfig = record<SshConfig>("struct SshConfig", 7,
    field("id",       true,  &SshConfig::id,       as_text),
    field("host",     true,  &SshConfig::host,     as_text),
    field("port",     true,  &SshConfig::port,     as_u16),
    field("username", true,  &SshConfig::username, as_text),
    field("method",   false, &SshConfig::method,   optional_of(as_text)),
    field("password", false, &SshConfig::password, optional_of(as_text)),
    field("key_path", false, &SshConfig::key_path, optional_of(as_text)));
// clang-format on

}  // namespace

Result<SshConfig> read_ssh_config(const Json& value) {
  return read_from_value(value, [](auto& src) { return read_record(src, kSshConfig); });
}

}  // namespace mk
