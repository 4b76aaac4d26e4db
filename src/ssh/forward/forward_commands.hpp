#pragma once
// The port-forwarding commands: start_local_forward, stop_local_forward, start_remote_forward,
// stop_remote_forward (asynchronous) and get_active_forwards (synchronous).
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

void register_forward_commands(Dispatcher& d, AppHandle& app, const SshState& state);

}  // namespace mk
