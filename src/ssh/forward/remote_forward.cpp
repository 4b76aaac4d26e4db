#include <asio/experimental/as_tuple.hpp>

#include <mutex>
#include <random>

#include "lib/runtime.hpp"
#include "ssh/forward/channel_relay.hpp"
#include "ssh/forward/forward_kinds.hpp"
#include "ssh/session/tcp_connect.hpp"

namespace mk {

namespace {

using asio::ip::tcp;

constexpr const char* kBindAddress = "127.0.0.1";
constexpr const char* kRejected = "The request was rejected by the other party";
constexpr int kAnyPortAttempts = 8;

uint16_t random_port() {
  // One generator for the process: a per-thread one would take its state's room in every
  // thread of the process.
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard l(mu);
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(32768, 60999)(gen));
}

// One forwarded connection, holding a use of the session (none: the session is closing and the
// channel is closed): the destination of its port is looked up now (none: closed), resolved and
// connected (failure: closed), then the two-way copy.
asio::awaitable<void> remote_forward_connection(ChannelHalves channel, uint16_t port,
                                                std::shared_ptr<ForwardTargets> targets,
                                                SessionUse use) {
  std::optional<ForwardTarget> target;
  {
    auto map = co_await targets->lock();
    if (auto it = map->find(port); it != map->end()) target = it->second;
  }
  auto ex = co_await asio::this_coro::executor;
  std::optional<tcp::socket> socket;
  if (target && use) {
    tcp::resolver resolver(ex);
    auto [rec, found] =
        co_await resolver.async_resolve(target->dest_host, std::to_string(target->dest_port),
                                        asio::experimental::as_tuple(asio::use_awaitable));
    if (!rec) {
      std::vector<tcp::endpoint> endpoints;
      for (const auto& e : found) endpoints.push_back(e.endpoint());
      Result<tcp::socket> connected = co_await connect_first(endpoints);
      if (connected) socket = std::move(connected).value();
    }
  }
  if (!socket) {
    co_await channel.tx->close();
    co_return;
  }
  start_relay(std::move(*socket), std::move(channel), std::move(use));
}

// Takes the channels forwarded from one server port until the forward is dropped; each gets a
// relay of its own on its own strand (none once the session is closing).
asio::awaitable<void> accept_forwarded(std::shared_ptr<ForwardListener> listener,
                                       std::shared_ptr<ForwardTargets> targets,
                                       std::shared_ptr<SessionUses> uses) {
  auto& rt = Runtime::get();
  for (;;) {
    std::optional<ForwardedChannel> next = co_await listener->accept();
    if (!next) break;
    asio::co_spawn(asio::make_strand(rt.executor()),
                   remote_forward_connection(std::move(next->channel), next->bound_port, targets,
                                             uses->enter()),
                   asio::detached);
  }
}

// Stops taking a forward's connections when the forward's entry goes.
struct StopAccepting {
  explicit StopAccepting(std::shared_ptr<ForwardListener> l) : listener(std::move(l)) {}
  StopAccepting(const StopAccepting&) = delete;
  StopAccepting& operator=(const StopAccepting&) = delete;
  ~StopAccepting() { listener->stop(); }
  std::shared_ptr<ForwardListener> listener;
};

std::shared_ptr<void> start_accepting(std::shared_ptr<ForwardListener> listener,
                                      std::shared_ptr<ForwardTargets> targets,
                                      std::shared_ptr<SessionUses> uses) {
  asio::co_spawn(Runtime::get().executor(),
                 accept_forwarded(listener, std::move(targets), std::move(uses)), asio::detached);
  return std::make_shared<StopAccepting>(std::move(listener));
}

// The entry of `port` as it is now, if any (for its listener and bound port).
asio::awaitable<std::optional<RemoteForward>> entry_of(SshSession& session, uint16_t port) {
  auto map = co_await session.remote_forwards->lock();
  auto it = map->find(port);
  if (it == map->end()) co_return std::nullopt;
  co_return it->second;
}

}  // namespace

asio::awaitable<Answer> start_remote_forward(SshSession& session, uint16_t remote_port,
                                             const std::string& dest_host, uint16_t dest_port) {
  // The client handle is held from the look-up of the port's entry until the new entry is
  // recorded, so two starts of one port at once run one after the other: the later one finds
  // the earlier's entry and keeps its listener, whatever the server answers it.
  auto h = co_await session.handle->lock();
  SshConnection& conn = **h;
  // A port this session already forwards keeps its listener, so a refused repeat leaves the
  // running forward as it was. The request goes to the server in every case.
  std::optional<RemoteForward> earlier = co_await entry_of(session, remote_port);
  std::shared_ptr<void> accepting;
  Result<uint16_t> bound = err(kRejected);
  // libssh cannot tell which port a server chose for port 0, so for 0 this side chooses: a
  // random port of the usual ephemeral range, another one after a refusal.
  const bool any = remote_port == 0;
  for (int attempt = 0; attempt < (any ? kAnyPortAttempts : 1); ++attempt) {
    uint16_t port = any ? random_port() : remote_port;
    // Listening before the request: the server may forward a connection before its reply.
    std::shared_ptr<ForwardListener> listener;
    if (any || !earlier) listener = co_await conn.listen_forwarded(port);
    bound = co_await conn.request_remote_forward(kBindAddress, port);
    if (bound && listener)
      accepting = start_accepting(listener, session.forward_targets, session.uses);
    if (bound || bound.error() != kRejected) break;
  }
  if (!bound) co_return failure_of(bound);
  // A repeated port 0 gets another port: the earlier one is given up on the server.
  if (earlier && earlier->bound_port != *bound) {
    co_await conn.cancel_remote_forward(kBindAddress, earlier->bound_port);
  }

  ForwardTarget target{dest_host, dest_port};
  if (earlier && earlier->bound_port != *bound) {
    auto map = co_await session.forward_targets->lock();
    map->erase(earlier->bound_port);
  }
  {
    auto map = co_await session.forward_targets->lock();
    (*map)[*bound] = target;
  }
  // A session that has started closing takes no forward (its close may have passed the map):
  // the server's listener is given up again.
  RemoteForward replaced;
  SessionUse use;
  {
    auto map = co_await session.remote_forwards->lock();
    use = session.uses->enter();
    if (use) {
      RemoteForward& slot = (*map)[remote_port];
      replaced = std::move(slot);
      slot = RemoteForward{target, *bound, accepting ? accepting : replaced.accepting, use};
    }
  }
  if (!use) {
    {
      auto map = co_await session.forward_targets->lock();
      map->erase(*bound);
    }
    co_await conn.cancel_remote_forward(kBindAddress, *bound);
    co_return err(kSessionClosing);
  }
  co_return Json(nullptr);
}

asio::awaitable<void> stop_remote_forward(SshSession& session, uint16_t remote_port) {
  std::optional<RemoteForward> entry;
  {
    auto map = co_await session.remote_forwards->lock();
    if (auto it = map->find(remote_port); it != map->end()) {
      entry = std::move(it->second);
      map->erase(it);
    }
  }
  uint16_t bound = entry ? entry->bound_port : remote_port;
  {
    auto map = co_await session.forward_targets->lock();
    map->erase(bound);
  }
  {
    auto h = co_await session.handle->lock();
    co_await (*h)->cancel_remote_forward(kBindAddress, bound);
  }
  // `entry` goes now: its listener stops taking connections.
}

}  // namespace mk
