#pragma once
// The SSH registry: live sessions, host-key questions waiting for the user, and the connection
// settings registered for on-demand sessions, each keyed by the session id the page chose.
#include <memory>
#include <string>

#include "lib/locked_map.hpp"
#include "ssh/session/connect_messages.hpp"
#include "ssh/session/ssh_config.hpp"
#include "ssh/session/ssh_session.hpp"

namespace mk {

using SessionMap = LockedMap<SshSessionRef>;

// Cheap to copy: every copy shares the same three maps.
struct SshState {
  std::shared_ptr<SessionMap> sessions;
  std::shared_ptr<LockedMap<PendingVerification>> pending_verifications;
  std::shared_ptr<LockedMap<SshConfig>> session_configs;
};

SshState new_ssh_state();

}  // namespace mk
