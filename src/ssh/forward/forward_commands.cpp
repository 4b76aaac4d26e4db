#include "ssh/forward/forward_commands.hpp"

#include "ssh/forward/active_forwards.hpp"
#include "ssh/forward/local_forward.hpp"
#include "ssh/forward/remote_forward.hpp"

namespace mk {

namespace {

using StartBody = asio::awaitable<Answer> (*)(AppHandle&, const SshState&, const std::string&,
                                              uint16_t, const std::string&, uint16_t);
using StopBody = asio::awaitable<Answer> (*)(const SshState&, const std::string&, uint16_t);

// start_<kind>_forward {id, <port_key>, destHost, destPort} and stop_<kind>_forward
// {id, <port_key>}.
void add_pair(Dispatcher& d, AppHandle& app, const SshState& state, const std::string& kind,
              const std::string& port_key, StartBody start, StopBody stop) {
  d.add_async(
      "start_" + kind + "_forward",
      [&app, state, port_key, start](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t port = a.u16(port_key);
        std::string dest_host = a.text("destHost");
        uint16_t dest_port = a.u16("destPort");
        co_return co_await start(app, state, id, port, dest_host, dest_port);
      },
      OrderBy::Id);
  d.add_async(
      "stop_" + kind + "_forward",
      [state, port_key, stop](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t port = a.u16(port_key);
        co_return co_await stop(state, id, port);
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
