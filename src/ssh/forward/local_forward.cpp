#include "ssh/forward/channel_relay.hpp"
#include "ssh/forward/forward_kinds.hpp"
#include "ssh/forward/loopback_listener.hpp"

namespace mk {

namespace {

using ConnectionHandle = AsyncLocked<std::shared_ptr<SshConnection>>;
using asio::ip::tcp;

// One accepted connection, holding a use of the session: a direct-tcpip channel to the
// destination, opened while holding the client handle (originator: the peer's address and
// port), then the two-way copy. When the channel cannot be opened the socket is closed.
asio::awaitable<void> local_forward_connection(tcp::socket socket, tcp::endpoint peer,
                                               std::shared_ptr<ConnectionHandle> handle,
                                               std::string dest_host, uint16_t dest_port,
                                               SessionUse use) {
  DirectTcpip kind{std::move(dest_host), dest_port, peer.address().to_string(), peer.port()};
  Result<ChannelHalves> channel = err("");
  {
    auto h = co_await handle->lock();
    channel = co_await (*h)->open_channel(ChannelKind(std::move(kind)));
  }
  if (!channel) co_return;
  start_relay(std::move(socket), std::move(channel).value(), std::move(use));
}

}  // namespace

asio::awaitable<Answer> start_local_forward(SshSession& session, uint16_t local_port,
                                            const std::string& dest_host, uint16_t dest_port) {
  {
    auto forwards = co_await session.local_forwards->lock();
    if (forwards->count(local_port)) {
      if (session.uses->closed()) co_return err(kSessionClosing);
      co_return Json(nullptr);
    }
  }

  auto bound = bind_loopback(local_port);
  if (!bound) co_return failure_of(bound);
  OnAccepted on_accepted = [handle = session.handle, uses = session.uses, dest_host, dest_port](
                               tcp::socket socket, tcp::endpoint peer) {
    SessionUse use = uses->enter();
    if (!use) return;  // the session is closing: the socket closes as it goes
    auto ex = socket.get_executor();
    asio::co_spawn(ex,
                   local_forward_connection(std::move(socket), peer, handle, dest_host, dest_port,
                                            std::move(use)),
                   asio::detached);
  };
  LocalForwardHandle running = start_accepting(std::move(bound).value(), std::move(on_accepted));

  // Two starts of port 0 may both have bound: the later one replaces the earlier, whose
  // listener stops when its handle goes (after the lock). A session that has started closing
  // takes no forward: its close may have emptied the map already.
  LocalForwardHandle replaced;
  bool recorded = false;
  {
    auto forwards = co_await session.local_forwards->lock();
    running.use = session.uses->enter();
    if (running.use) {
      LocalForwardHandle& slot = (*forwards)[local_port];
      replaced = std::move(slot);
      slot = std::move(running);
      recorded = true;
    }
  }
  if (!recorded) {
    running.stop();
    co_await running.wait();
    co_return err(kSessionClosing);
  }
  co_return Json(nullptr);
}

asio::awaitable<void> stop_local_forward(SshSession& session, uint16_t local_port) {
  auto forwards = co_await session.local_forwards->lock();
  auto it = forwards->find(local_port);
  if (it == forwards->end()) co_return;
  LocalForwardHandle handle = std::move(it->second);
  forwards->erase(it);
  handle.stop();
  co_await handle.wait();  // still holding the map: the port is free when the answer goes
}

}  // namespace mk
