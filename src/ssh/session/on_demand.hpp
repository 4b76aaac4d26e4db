#pragma once
// Services for the other SSH subsystems: a session for an id (connected on demand from the
// registered settings) and one remote command run on a session.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"
#include "ssh/session/channel_writer.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// A session handed to a command, with one use of it held until the lease goes.
struct SessionLease {
  SshSessionRef session;
  SessionUse use;
};

// The live session under `id`, else a new one (no shell) from the settings registered under
// `id`. Host keys: a remembered key is accepted, a different one refused with the mismatch
// text, and one without an entry refused with a text that asks for a terminal connect first.
// Errors: "Session config not found", "Connection not found after connect", "channel closed",
// or the connect's failure text. A session connected here belongs to whoever registered the
// settings: the app for register_session_config's (no page ends it; every window's commands
// share it), else the page whose own connect registered them. A connect that finishes while
// another session is registered under `id` gives way to it, and that session is answered.
// A session connected here leaves the map when its connection ends; one of the app also when
// it carries nothing: no forward and no lease. The lease is taken under the session map's lock,
// so a session closing for want of use is never answered: it is gone, and a new one connects.
asio::awaitable<Result<SessionLease>> get_or_connect_session(AppHandle& app, const SshState& state,
                                                             const std::string& id);

// Output collection stops once it holds more than this many bytes.
inline constexpr size_t kExecOutputCap = 262'144;

// Runs `command` on a new exec channel and answers everything it printed (standard output and
// standard error in arrival order) until EOF, close or the connection's end (not merely the
// exit status), cut after the
// chunk that passes kExecOutputCap; decoded as UTF-8 (U+FFFD for bad bytes) and trimmed.
// Errors: the SSH layer's text when the channel cannot be opened or the request not sent.
asio::awaitable<Result<std::string>> exec_remote_command(const SshSessionRef& session,
                                                         const std::string& command);

// The same, also telling whether the output was cut at kExecOutputCap (its last line may then
// be incomplete).
struct ExecOutput {
  std::string text;
  bool cut = false;
};
// `on_open`, when given, gets the channel's sending side as soon as it is open: a caller that
// gives up waiting closes it there, which ends the remote command and this call.
asio::awaitable<Result<ExecOutput>> exec_remote_output(
    const SshSessionRef& session, const std::string& command,
    std::function<void(std::shared_ptr<ChannelWriter>)> on_open = {});

}  // namespace mk
