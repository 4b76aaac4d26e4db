#pragma once
// The remote monitoring commands: a resource snapshot of the host behind a session id and the
// host's operating system. Both find or connect the session on demand and run their probes and
// scripts as remote commands; neither keeps anything between calls.
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"
#include "ssh/monitor/host_resources.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Runs the uname probe, then the macOS script when the system name contains "darwin" and the
// Linux script otherwise. Errors: the on-demand session's, the script run's, "expected 7
// sections, got {n}" or "Invalid resources JSON: ...".
asio::awaitable<Result<HostResources>> get_host_resources(AppHandle& app, const SshState& state,
                                                          const std::string& id);

// Fails only when no session can be found or connected; a probe that cannot run counts as empty
// output.
asio::awaitable<Result<std::string>> detect_os(AppHandle& app, const SshState& state,
                                               const std::string& id);

}  // namespace mk
