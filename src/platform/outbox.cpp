#include "platform/outbox.hpp"

#include "platform/main_loop.hpp"

namespace mk {

std::string take_batch(std::deque<std::string>& queue, size_t max_bytes) {
  std::string batch = "[";
  bool first = true;
  while (!queue.empty()) {
    const std::string& m = queue.front();
    if (!first && batch.size() + m.size() + 2 > max_bytes) break;
    if (!first) batch += ',';
    batch += m;
    first = false;
    queue.pop_front();
  }
  batch += ']';
  return batch;
}

void Outbox::attach(Sender sender) {
  std::lock_guard lock(mu_);
  sender_ = std::move(sender);
  if (!queue_.empty()) schedule_locked();
}

void Outbox::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  queue_.clear();
  sender_ = nullptr;
}

void Outbox::new_page() {
  std::lock_guard lock(mu_);
  ++page_;
  queue_.clear();
}

uint64_t Outbox::page() const {
  std::lock_guard lock(mu_);
  return page_;
}

void Outbox::push(std::string message, uint64_t page) {
  std::lock_guard lock(mu_);
  if (closed_ || page != page_) return;
  queue_.push_back(std::move(message));
  schedule_locked();
}

void Outbox::schedule_locked() {
  if (scheduled_ || in_flight_ || !sender_) return;
  scheduled_ = true;
  gtk::post_to_ui([self = shared_from_this()] { self->drain(); });
}

void Outbox::drain() {
  std::string batch;
  Sender sender;
  {
    std::lock_guard lock(mu_);
    scheduled_ = false;
    if (closed_ || in_flight_ || queue_.empty() || !sender_) return;
    batch = take_batch(queue_, kMaxBatchBytes);
    in_flight_ = true;
    sender = sender_;
  }
  sender(std::move(batch), [self = shared_from_this()] { self->sent(); });
}

void Outbox::sent() {
  std::lock_guard lock(mu_);
  in_flight_ = false;
  if (!queue_.empty()) schedule_locked();
}

}  // namespace mk
