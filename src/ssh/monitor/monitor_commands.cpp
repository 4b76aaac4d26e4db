/*
 * Registers three asynchronous commands on the dispatcher: two read an "id" argument and ask the
 * remote monitor about that session's host, and one samples the local machine. A failed Result
 * becomes the command's failure answer, and a success becomes JSON.
 */
#include "ssh/monitor/monitor_commands.hpp"

#include "lib/runtime.hpp"
#include "ssh/monitor/local_resources.hpp"
#include "ssh/monitor/remote_monitor.hpp"

namespace mk {

void register_monitor_commands(Dispatcher& d, AppHandle& app, const SshState& state) {
  // app is captured by reference, so it must outlive the dispatcher; state is copied into each
  // handler.
  d.add_async("detect_os", [&app, state](const Args& a) -> asio::awaitable<Answer> {
    std::string id = a.text("id");
    Result<std::string> os = co_await detect_os(app, state, id);
    if (!os) co_return failure_of(os);
    co_return OrderedJson(std::move(*os));
  });
  d.add_async("get_host_resources", [&app, state](const Args& a) -> asio::awaitable<Answer> {
    std::string id = a.text("id");
    Result<HostResources> r = co_await get_host_resources(app, state, id);
    if (!r) co_return failure_of(r);
    co_return to_json(*r);
  });
  // Its 200 ms sampling pause runs on the blocking pool, never on the thread serving the page.
  d.add_async("get_local_resources", [](const Args&) -> asio::awaitable<Answer> {
    HostResources r = co_await run_blocking([] { return get_local_resources(); });
    co_return to_json(r);
  });
}

}  // namespace mk
