#pragma once
// Channels the server opens for remote forwards (forwarded-tcpip, RFC 4254 section 7.2): the
// connection thread accepts one only when someone listens on the port it was forwarded from,
// and queues it for that listener; anything else the server opens is refused.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "lib/mailbox.hpp"
#include "ssh/session/channel_writer.hpp"

namespace mk {

class ConnectionLoop;

// One channel the server opened for a remote forward.
struct ForwardedChannel {
  ChannelHalves channel;
  std::string bound_address;  // the listening address, as the server names it
  uint16_t bound_port = 0;
  std::string origin_address;  // who connected to it
  uint16_t origin_port = 0;
};

// The queue of one listening port, shared by the connection thread and the listener.
struct AcceptQueue {
  // Channels accepted but not yet taken; more are refused.
  static constexpr size_t kBacklog = 16;

  std::shared_ptr<Mailbox<ForwardedChannel>> box = Mailbox<ForwardedChannel>::make();
  std::atomic<size_t> waiting{0};
};

// Whoever handles the connections of one remote forward. Dropping it stops the queueing for its
// port (channels still queued are closed); it does not cancel the forward on the server.
class ForwardListener {
 public:
  ForwardListener(std::shared_ptr<ConnectionLoop> loop, uint16_t port,
                  std::shared_ptr<AcceptQueue> queue);
  ~ForwardListener();
  ForwardListener(const ForwardListener&) = delete;
  ForwardListener& operator=(const ForwardListener&) = delete;

  uint16_t port() const { return port_; }
  // Stops the queueing for the port now, as dropping it does: a waiting accept() answers empty.
  void stop();
  // The next channel forwarded from the port, in arrival order; empty once the connection has
  // ended. One task accepts at a time.
  asio::awaitable<std::optional<ForwardedChannel>> accept();

 private:
  std::shared_ptr<ConnectionLoop> loop_;
  uint16_t port_;
  std::shared_ptr<AcceptQueue> queue_;
};

// The listening ports of one connection (connection thread only).
class AcceptQueues {
 public:
  // Queues channels forwarded from `port` on `queue` (replacing an earlier listener).
  void listen(uint16_t port, std::shared_ptr<AcceptQueue> queue);
  // Stops queueing for `port`, when `queue` is still the one listening there.
  void stop(uint16_t port, const AcceptQueue* queue);
  // The queue for a channel forwarded from `port`: one listens there and has room.
  std::shared_ptr<AcceptQueue> find(uint16_t port) const;
  // The connection has ended: every listener learns it, queued channels go.
  void end_all();

 private:
  std::map<uint16_t, std::shared_ptr<AcceptQueue>> queues_;
};

}  // namespace mk
