#pragma once
// Ends one session that is already out of the session map: its forwards, its shell channel, the
// connection (disconnect by application) and the settings registered under its id.
#include <string>

#include <asio.hpp>

#include "ssh/session/ssh_state.hpp"

namespace mk {

// Never fails; holds the session's op_lock throughout.
asio::awaitable<void> close_session(const SshState& state, const std::string& id,
                                    SshSessionRef session);

// The part without the settings removal: used when a new registration replaces a session.
asio::awaitable<void> close_connection(SshSessionRef session);

}  // namespace mk
