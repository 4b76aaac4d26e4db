#include "ssh/session/session_end.hpp"

#include "lib/runtime.hpp"

namespace mk {

namespace {

// Holds its own reference: it runs after the caller has returned.
asio::awaitable<void> close_taken(SshSessionRef session) {
  co_await session->close();
}

// Takes the session under `id` out of the map when `closing` agrees (under the map's lock), then
// closes it on the runtime.
void take_and_close(SessionMap& sessions, const std::string& id,
                    const std::function<bool(const SshSessionRef&)>& closing) {
  std::optional<SshSessionRef> taken = sessions.take_if(id, closing);
  if (!taken) return;
  asio::co_spawn(Runtime::get().executor(), close_taken(std::move(*taken)), asio::detached);
}

// The same for one session known by weak references (a hook of its own must not keep it alive):
// only while it is still the one under `id`.
template <class Closing>
void take_and_close(const std::weak_ptr<SessionMap>& map, const std::string& id,
                    const std::weak_ptr<SshSession>& weak, Closing closing) {
  std::shared_ptr<SessionMap> sessions = map.lock();
  SshSessionRef session = weak.lock();
  if (!sessions || !session) return;
  take_and_close(*sessions, id,
                 [&](const SshSessionRef& s) { return s == session && closing(*s->uses); });
}

bool close_now(SessionUses& uses) {
  uses.close();
  return true;
}

}  // namespace

void end_with_connection(const SshState& state, const std::string& id, const SshSessionRef& session,
                         SshConnection& connection) {
  connection.on_end(
      [map = std::weak_ptr<SessionMap>(state.sessions), id,
       weak = std::weak_ptr<SshSession>(session)] { take_and_close(map, id, weak, close_now); });
}

void close_when_unused(const SshState& state, const std::string& id, const SshSessionRef& session) {
  session->uses->when_idle([map = std::weak_ptr<SessionMap>(state.sessions), id,
                            weak = std::weak_ptr<SshSession>(session)] {
    take_and_close(map, id, weak, [](SessionUses& uses) { return uses.close_if_idle(); });
  });
}

void end_host_session(const SshState& state, const std::string& id) {
  state.session_configs->take(id);
  take_and_close(*state.sessions, id, [](const SshSessionRef& s) { return close_now(*s->uses); });
}

}  // namespace mk
