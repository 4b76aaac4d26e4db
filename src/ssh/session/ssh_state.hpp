#pragma once
// The SSH registry: live sessions, host-key questions waiting for the user, and the connection
// settings registered for on-demand sessions, each keyed by the session id the page chose.
#include <cstdint>
#include <memory>
#include <string>

#include "lib/locked_map.hpp"
#include "lib/page_scope.hpp"
#include "ssh/session/connect_messages.hpp"
#include "ssh/session/ssh_config.hpp"
#include "ssh/session/ssh_session.hpp"

namespace mk {

using SessionMap = LockedMap<SshSessionRef>;

// Settings registered under an id, with who registered them: a session's connect (its
// generation, and the page that asked for it) or register_session_config (generation 0, no
// page: settings for the app's on-demand sessions). A session's own close takes them out only
// while they are still the ones it registered.
struct RegisteredConfig {
  SshConfig config;
  uint64_t generation = 0;
  PageRef owner;
};

// Cheap to copy: every copy shares the same three maps.
struct SshState {
  std::shared_ptr<SessionMap> sessions;
  std::shared_ptr<LockedMap<PendingVerification>> pending_verifications;
  std::shared_ptr<LockedMap<RegisteredConfig>> session_configs;
};

SshState new_ssh_state();

}  // namespace mk
