#pragma once
// The host monitoring commands: detect_os, get_host_resources and get_local_resources.
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

void register_monitor_commands(Dispatcher& d, AppHandle& app, const SshState& state);

}  // namespace mk
