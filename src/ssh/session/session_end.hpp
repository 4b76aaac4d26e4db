#pragma once
// Ends of a session that no page closes. A session without a shell has no reader to notice
// that its connection ended, and a session of the app (connected on demand from
// register_session_config's settings) belongs to no page; these take such a session out of the
// session map and close it (its forwards stop and free their ports). Registered settings stay,
// so the next start connects afresh, unless the id's host was deleted.
#include <string>

#include "ssh/session/ssh_state.hpp"

namespace mk {

// When `connection` (the session's own) ends, `session` leaves the map under `id` at once, if it
// is still there, and is closed. Arm it once the session is in the map.
void end_with_connection(const SshState& state, const std::string& id, const SshSessionRef& session,
                         SshConnection& connection);

// When the last use of `session` ends (its last forward stopped, its last command answered), it
// leaves the map under `id` and is closed; a lease taken under the map's lock (see
// get_or_connect_session) either comes first and keeps it, or finds it gone. Arm it before the
// session is in the map.
void close_when_unused(const SshState& state, const std::string& id, const SshSessionRef& session);

// The host `id` was deleted: the session under its id leaves the map at once and is closed with
// whatever it carries, and the settings registered under the id go too. Does not wait.
void end_host_session(const SshState& state, const std::string& id);

}  // namespace mk
