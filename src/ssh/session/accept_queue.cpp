/*
 * Links listeners to the connection thread's per-port queues. stop is posted to the loop as an
 * operation, and accept awaits the mailbox that the connection thread fills.
 */
#include "ssh/session/accept_queue.hpp"

#include "ssh/session/connection_loop.hpp"

namespace mk {

ForwardListener::ForwardListener(std::shared_ptr<ConnectionLoop> loop, uint16_t port,
                                 std::shared_ptr<AcceptQueue> queue)
    : loop_(std::move(loop)), port_(port), queue_(std::move(queue)) {}

ForwardListener::~ForwardListener() {
  stop();
}

void ForwardListener::stop() {
  ConnectionOp op;
  ConnectionLoop* loop = loop_.get();
  uint16_t port = port_;
  // The copied queue pointer keeps the queue alive until the loop runs the step, even after the
  // listener is destroyed.
  op.step = [loop, port, q = queue_](ssh_session) {
    loop->accept_queues().stop(port, q.get());
    return true;
  };
  op.abort = [] {};
  loop_->submit(std::move(op));
}

asio::awaitable<std::optional<ForwardedChannel>> ForwardListener::accept() {
  auto got = co_await queue_->box->recv();
  if (got.status != RecvStatus::Value) co_return std::nullopt;
  // Taking a channel frees one of the kBacklog slots that find checks.
  --queue_->waiting;
  co_return std::move(got.value);
}

void AcceptQueues::listen(uint16_t port, std::shared_ptr<AcceptQueue> queue) {
  queues_[port] = std::move(queue);
}

void AcceptQueues::stop(uint16_t port, const AcceptQueue* queue) {
  auto it = queues_.find(port);
  // The identity check stops a late stop from a replaced listener from removing the newer queue
  // that listen put on the same port.
  if (it == queues_.end() || it->second.get() != queue) return;
  it->second->box->close();
  queues_.erase(it);
}

std::shared_ptr<AcceptQueue> AcceptQueues::find(uint16_t port) const {
  auto it = queues_.find(port);
  if (it == queues_.end() || it->second->waiting.load() >= AcceptQueue::kBacklog) return nullptr;
  return it->second;
}

void AcceptQueues::end_all() {
  for (auto& [port, q] : queues_) q->box->close();
  queues_.clear();
}

}  // namespace mk
