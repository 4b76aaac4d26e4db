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

struct ConnectTaskArgs {
  AppHandle* app = nullptr;
  SshState state;
  SshConfig config;
  EventSender events;
  AnswerReceiver answer;
  OutcomeSender outcome;
  bool trust_unknown = false;
  bool open_shell = false;
};

// Starts the task detached on the runtime. It reports one Connected or Failed event (the
// host-key question comes from its check) and one outcome, and runs to its end even when
// nobody listens any more.
void spawn_connect_task(ConnectTaskArgs args);

}  // namespace mk
