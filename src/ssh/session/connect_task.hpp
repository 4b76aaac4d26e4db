#pragma once
// The connect task: one SshConfig to a live, registered SshSession (and its shell when asked).
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "ssh/session/connect_messages.hpp"
#include "ssh/session/ssh_config.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

enum class AuthMethod { Key, Password, None };

// Which authentication the settings ask for: a present key path wins (also under "password"),
// then a password (or the method "password"), else "none". `error` is set when "key" comes
// without a key path.
struct AuthChoice {
  AuthMethod method;
  std::string error;
};
AuthChoice choose_auth(const SshConfig& config);

// What a connect is for. A terminal opens the shell, puts an unknown host key to the user and
// replaces a session under its id; an on-demand session (for another subsystem) opens no shell,
// refuses an unknown key and gives way to a session registered under its id meanwhile (it
// closes its own connection and reports success: the caller finds that session).
enum class ConnectPurpose { Terminal, OnDemand };

// The starter's ends of a running connect task: its first report (a host-key question,
// Connected or Failed), the host-key answer (dropping it rejects the key) and the final outcome.
struct StartedConnect {
  EventReceiver events;
  AnswerSender answer;
  OutcomeReceiver outcome;
};

// Starts the connect task detached on the runtime. It reports one Connected or Failed event (the
// host-key question comes from its check) and one outcome, and runs to its end even when
// nobody listens any more. The session, and the settings it registers under its id, belong to
// `owner` (none: the app): if that page has gone by the time the session is registered, the
// session is closed again and the connect fails.
StartedConnect start_connect(AppHandle& app, const SshState& state, SshConfig config,
                             ConnectPurpose purpose, PageRef owner);

}  // namespace mk
