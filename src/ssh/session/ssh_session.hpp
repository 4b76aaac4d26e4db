#pragma once
// One live SSH session as the rest of the program sees it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/async_mutex.hpp"
#include "lib/output_gate.hpp"
#include "lib/page_scope.hpp"
#include "lib/terminal_session.hpp"
#include "ssh/session/close_hooks.hpp"
#include "ssh/session/connection.hpp"
#include "ssh/session/session_uses.hpp"

namespace mk {

// Where connections to one remote forward go on this machine.
struct ForwardTarget {
  std::string dest_host;
  uint16_t dest_port = 0;
};

// A running local forward: stopping it and waiting for its listener to end. Destroying every
// copy stops the listener as well.
struct LocalForwardHandle {
  std::function<void()> stop;                   // sends the stop signal (no effect once ended)
  std::function<asio::awaitable<void>()> wait;  // resumes when the listener has ended
  SessionUse use;                               // of its session, while it is recorded there
};

// A running remote forward: its destination, the port the server listens on (the port asked
// for; for port 0 the one the server chose), and what takes its connections (dropping the last
// copy stops taking them).
struct RemoteForward {
  ForwardTarget target;
  uint16_t bound_port = 0;
  std::shared_ptr<void> accepting;
  SessionUse use;  // of its session, while it is recorded there
};

using ForwardTargets = AsyncLocked<std::map<uint16_t, ForwardTarget>>;

// The ports of a forward map (held under its lock by the caller), in the map's order.
template <class V>
std::vector<uint16_t> forward_ports(const std::map<uint16_t, V>& forwards) {
  std::vector<uint16_t> ports;
  ports.reserve(forwards.size());
  for (const auto& [port, value] : forwards) ports.push_back(port);
  return ports;
}

// The locks are logical: they order the work of commands on this session. The libssh calls
// themselves all run on the connection's own thread. As a terminal session, its input and size
// go to the shell channel (none without a shell: nothing happens) under op_lock, then
// shell_channel; close() ends the forwards, the shell and the connection (close_session.cpp).
struct SshSession final : TerminalSession {
  std::shared_ptr<AsyncMutex> op_lock = std::make_shared<AsyncMutex>();
  std::shared_ptr<AsyncLocked<std::shared_ptr<SshConnection>>> handle;
  std::shared_ptr<AsyncLocked<std::shared_ptr<ChannelWriter>>> shell_channel =
      std::make_shared<AsyncLocked<std::shared_ptr<ChannelWriter>>>();
  std::shared_ptr<AsyncLocked<std::map<uint16_t, LocalForwardHandle>>> local_forwards =
      std::make_shared<AsyncLocked<std::map<uint16_t, LocalForwardHandle>>>();
  std::shared_ptr<AsyncLocked<std::map<uint16_t, RemoteForward>>> remote_forwards =
      std::make_shared<AsyncLocked<std::map<uint16_t, RemoteForward>>>();
  std::shared_ptr<ForwardTargets> forward_targets;
  uint64_t generation = 0;
  // The page that connected the session itself (connect_ssh), which it ends with; none for a
  // session of the app (connected on demand from register_session_config's settings) or headless.
  PageRef owner;
  // The shell's output: shut when another session takes the id.
  std::shared_ptr<OutputGate> output = std::make_shared<OutputGate>();
  // Run when the session starts closing, before the close waits for op_lock.
  std::shared_ptr<CloseHooks> close_hooks = std::make_shared<CloseHooks>();
  // Its forwards and running commands; closed first thing when the session closes.
  std::shared_ptr<SessionUses> uses = std::make_shared<SessionUses>();

  asio::awaitable<Status> write(std::string data) override;
  asio::awaitable<Status> resize(uint16_t cols, uint16_t rows) override;
  // Hands out no more uses, runs the close hooks, then holds op_lock throughout.
  asio::awaitable<void> close() override;
};

using SshSessionRef = std::shared_ptr<SshSession>;

// For the session map's put/take when another session takes the id: nothing more of the old
// session's shell reaches it.
inline void shut_output(const SshSessionRef& s) {
  s->output->shut();
}

}  // namespace mk
