#include "ssh/forward/forward_commands.hpp"

#include "ssh/forward/active_forwards.hpp"
#include "ssh/forward/forward_kinds.hpp"
#include "ssh/session/on_demand.hpp"

namespace mk {

namespace {

using StartBody = asio::awaitable<Answer> (*)(SshSession&, uint16_t, const std::string&, uint16_t);
using StopBody = asio::awaitable<void> (*)(SshSession&, uint16_t);

// start_<kind>_forward {id, <port_key>, destHost, destPort}: in the session of `id`, found or
// connected (an unknown host key is refused there); the connect's error text, or the start's
// answer. stop_<kind>_forward {id, <port_key>}: in the live session of `id` only; null in every
// case.
void add_pair(Dispatcher& d, AppHandle& app, const SshState& state, const std::string& kind,
              const std::string& port_key, StartBody start, StopBody stop) {
  d.add_async(
      "start_" + kind + "_forward",
      [&app, state, port_key, start](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t port = a.u16(port_key);
        std::string dest_host = a.text("destHost");
        uint16_t dest_port = a.u16("destPort");
        // The lease keeps a session of the app open until the forward holds its own use.
        Result<SessionLease> lease = co_await get_or_connect_session(app, state, id);
        if (!lease) co_return failure_of(lease);
        co_return co_await start(*lease->session, port, dest_host, dest_port);
      },
      OrderBy::Id);
  d.add_async(
      "stop_" + kind + "_forward",
      [state, port_key, stop](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t port = a.u16(port_key);
        std::optional<SshSessionRef> session = state.sessions->get(id);
        if (session) co_await stop(**session, port);
        co_return Json(nullptr);
      },
      OrderBy::Id);
}

}  // namespace

void register_forward_commands(Dispatcher& d, AppHandle& app, const SshState& state) {
  add_pair(d, app, state, "local", "localPort", &start_local_forward, &stop_local_forward);
  add_pair(d, app, state, "remote", "remotePort", &start_remote_forward, &stop_remote_forward);
  d.add_sync("get_active_forwards",
             [state](const Args&) -> Answer { return get_active_forwards(state); });
}

}  // namespace mk
