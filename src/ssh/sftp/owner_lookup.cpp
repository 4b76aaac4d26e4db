#include "ssh/sftp/owner_lookup.hpp"

#include <memory>
#include <mutex>

#include "lib/mailbox.hpp"
#include "lib/runtime.hpp"
#include "ssh/session/on_demand.hpp"
#include "ssh/sftp/sftp_frame.hpp"

namespace mk {

namespace {

// Shared by the listing and the look-up running on its own: the channel of the command that
// runs now, and whether the listing has stopped waiting.
struct Lookup {
  std::mutex mu;
  std::shared_ptr<ChannelWriter> running;
  bool expired = false;
  std::shared_ptr<Mailbox<NameMap>> maps = Mailbox<NameMap>::make();

  void opened(std::shared_ptr<ChannelWriter> tx) {
    std::unique_lock l(mu);
    if (expired) {
      l.unlock();
      close_channel_soon(std::move(tx));
      return;
    }
    running = std::move(tx);
  }
  bool ended() {
    std::lock_guard l(mu);
    running.reset();
    return expired;
  }
  void expire() {
    std::shared_ptr<ChannelWriter> tx;
    {
      std::lock_guard l(mu);
      expired = true;
      tx = std::move(running);
    }
    if (tx) close_channel_soon(std::move(tx));
  }
};

// Runs the commands one after the other and hands over each map; a failed command counts as
// empty output, and output cut at the exec cap loses its last line.
asio::awaitable<void> look_up(SshSessionRef session, std::shared_ptr<Lookup> lookup,
                              std::set<uint32_t> uids, std::set<uint32_t> gids) {
  const std::pair<const char*, const std::set<uint32_t>*> kinds[] = {{"passwd", &uids},
                                                                     {"group", &gids}};
  for (const auto& [database, ids] : kinds) {
    if (ids->empty()) {
      lookup->maps->push(NameMap{});
      continue;
    }
    // Named before the co_await (GCC 12 temporaries: lib/runtime.hpp).
    std::function<void(std::shared_ptr<ChannelWriter>)> opened =
        [lookup](std::shared_ptr<ChannelWriter> tx) { lookup->opened(std::move(tx)); };
    std::string command = owner_command(database, *ids);
    Result<ExecOutput> out = co_await exec_remote_output(session, command, std::move(opened));
    if (lookup->ended()) break;
    lookup->maps->push(
        !out ? NameMap{}
             : owner_name_map(out->cut ? drop_cut_line(out->text) : std::string_view(out->text)));
  }
  lookup->maps->close();
}

}  // namespace

asio::awaitable<std::pair<NameMap, NameMap>> owner_names(
    const SshSessionRef& session, const std::set<uint32_t>& uids, const std::set<uint32_t>& gids,
    std::chrono::steady_clock::duration limit) {
  std::pair<NameMap, NameMap> names;
  if (uids.empty() && gids.empty()) co_return names;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto lookup = std::make_shared<Lookup>();
  asio::co_spawn(Runtime::get().executor(), look_up(session, lookup, uids, gids), asio::detached);
  auto users = co_await lookup->maps->recv_until(deadline);
  if (users.status == RecvStatus::Value) {
    names.first = std::move(*users.value);
    auto groups = co_await lookup->maps->recv_until(deadline);
    if (groups.status == RecvStatus::Value) {
      names.second = std::move(*groups.value);
      co_return names;
    }
  }
  lookup->expire();
  co_return names;
}

}  // namespace mk
