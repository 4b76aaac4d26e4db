#pragma once
// Ends one session that is already out of the session map: its forwards, its shell channel, the
// connection (disconnect by application) and the settings its connect registered under its id.
#include <string>

#include <asio.hpp>

#include "ssh/session/ssh_state.hpp"

namespace mk {

// Never fails: the session's close(), then the removal of the settings under `id` while they
// are still the ones this session's connect registered (a newer registration stays; a
// registration that replaces a session only closes it).
asio::awaitable<void> close_session(const SshState& state, const std::string& id,
                                    SshSessionRef session);

}  // namespace mk
