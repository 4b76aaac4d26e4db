#include "ssh/session/close_session.hpp"

#include <vector>

namespace mk {

namespace {

asio::awaitable<void> stop_forwards_and_shell(SshSession& s) {
  std::map<uint16_t, LocalForwardHandle> locals;
  {
    auto g = co_await s.local_forwards->lock();
    locals.swap(*g);
  }
  for (auto& [port, handle] : locals) {
    if (handle.stop) handle.stop();
    if (handle.wait) co_await handle.wait();
  }

  // Remote forwards leave both maps before the first cancel goes out; each is cancelled on the
  // port the server listens on.
  std::vector<uint16_t> ports;
  {
    auto g = co_await s.remote_forwards->lock();
    ports = forward_ports(*g);
  }
  if (!ports.empty()) {
    std::vector<RemoteForward> removed;
    {
      auto g = co_await s.remote_forwards->lock();
      for (uint16_t p : ports) {
        if (auto it = g->find(p); it != g->end()) {
          removed.push_back(std::move(it->second));
          g->erase(it);
        }
      }
    }
    if (s.forward_targets) {
      auto g = co_await s.forward_targets->lock();
      for (const RemoteForward& f : removed) g->erase(f.bound_port);
    }
    auto h = co_await s.handle->lock();
    for (const RemoteForward& f : removed)
      co_await (*h)->cancel_remote_forward("127.0.0.1", f.bound_port);
  }

  {
    auto g = co_await s.shell_channel->lock();
    if (*g) co_await (*g)->close();
    g->reset();
  }
  {
    auto h = co_await s.handle->lock();
    co_await (*h)->disconnect();
  }
}

}  // namespace

asio::awaitable<void> SshSession::close() {
  uses->close();        // a forward started from now on is refused, not left running
  close_hooks->fire();  // a running SFTP command ends now instead of holding op_lock
  auto op = co_await op_lock->lock();
  co_await stop_forwards_and_shell(*this);
}

asio::awaitable<void> close_session(const SshState& state, const std::string& id,
                                    SshSessionRef session) {
  co_await session->close();
  const uint64_t mine = session->generation;
  state.session_configs->take_if(
      id, [mine](const RegisteredConfig& c) { return c.generation == mine; });
}

}  // namespace mk
