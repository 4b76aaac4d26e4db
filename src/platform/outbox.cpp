/*
 * Queues a window's messages and sends them to the page in JSON array batches, while counting each
 * listener's unacknowledged terminal output. Pushes append under the mutex and call
 * schedule_locked, which posts one drain at a time. drain takes a batch and counts it in flight,
 * and sent() frees that slot. Sequence numbers (first_seq_ plus a position in the queue) let
 * push_output find a listener's queued entry and extend it. acknowledge, forget, close and
 * new_page lower the counts and call the room callback outside the lock.
 */
#include "platform/outbox.hpp"

#include <algorithm>

#include "platform/bridge_message.hpp"
#include "platform/main_loop.hpp"

namespace mk {

namespace {

// What an entry adds to a batch, near enough to keep batches within their limit.
size_t message_size(const OutboxEntry& e) {
  // For output, the event name and a fixed 100 bytes allow for what append_output_message writes
  // around the escaped text.
  return e.output ? e.text.size() + e.output->event.size() + 100 : e.text.size();
}

}  // namespace

std::string take_batch(std::deque<OutboxEntry>& queue, size_t max_bytes) {
  std::string batch = "[";
  bool first = true;
  while (!queue.empty()) {
    const OutboxEntry& m = queue.front();
    // The first message is always taken, even one larger than max_bytes, so an oversized message
    // cannot stall the queue; the 2 covers the comma and the closing bracket.
    if (!first && batch.size() + message_size(m) + 2 > max_bytes) break;
    if (!first) batch += ',';
    if (m.output) {
      append_output_message(batch, m.output->handler, m.output->event, m.output->listener, m.text,
                            m.bytes);
    } else {
      batch += m.text;
    }
    first = false;
    queue.pop_front();
  }
  batch += ']';
  return batch;
}

Outbox::Outbox(Post post) : post_(post ? std::move(post) : Post(&gtk::post_to_ui)) {}

void Outbox::on_room(std::function<void()> room) {
  room_ = std::move(room);
}

void Outbox::attach(Sender sender) {
  std::lock_guard lock(mu_);
  sender_ = std::move(sender);
  if (!queue_.empty()) schedule_locked();
}

void Outbox::close() {
  bool owed = false;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    owed = drop_locked();
    sender_ = nullptr;
  }
  if (owed) room();
}

void Outbox::new_page() {
  bool owed = false;
  {
    std::lock_guard lock(mu_);
    ++page_;
    owed = drop_locked();
  }
  if (owed) room();
}

bool Outbox::drop_locked() {
  // Advancing first_seq_ by the dropped count keeps later entries from reusing the sequence
  // numbers of dropped ones.
  first_seq_ += queue_.size();
  queue_.clear();
  open_.clear();
  const bool owed = !owed_.empty();
  owed_.clear();
  windows_.clear();
  return owed;
}

uint64_t Outbox::page() const {
  std::lock_guard lock(mu_);
  return page_;
}

void Outbox::push(std::string message, uint64_t page) {
  std::lock_guard lock(mu_);
  if (closed_ || page != page_) return;
  open_.clear();  // later output must not overtake this message
  queue_.push_back(OutboxEntry{std::move(message), std::nullopt, 0});
  schedule_locked();
}

void Outbox::push_output(const OutputTarget& to, std::string_view escaped, uint64_t bytes,
                         uint64_t page) {
  std::lock_guard lock(mu_);
  if (closed_ || page != page_) return;
  owed_[to.listener] += bytes;
  if (auto it = open_.find(to.listener); it != open_.end()) {
    // An index below first_seq_ means that entry has already left in a batch; with first_seq_ 10,
    // index 12 is queue_[2].
    if (it->second >= first_seq_) {
      OutboxEntry& e = queue_[it->second - first_seq_];
      if (e.text.size() + escaped.size() <= kMaxBatchBytes) {
        e.text += escaped;
        e.bytes += bytes;
        return;
      }
    }
    open_.erase(it);
  }
  queue_.push_back(OutboxEntry{std::string(escaped), to, bytes});
  open_[to.listener] = first_seq_ + queue_.size() - 1;
  schedule_locked();
}

void Outbox::acknowledge(int64_t listener, uint64_t bytes, std::optional<uint64_t> window) {
  bool freed = false;
  {
    std::lock_guard lock(mu_);
    auto it = owed_.find(listener);
    const uint64_t before = it == owed_.end() ? 0 : it->second;
    const uint64_t old_mark = resume_mark(window_locked(listener));
    if (window) windows_[listener] = std::clamp(*window, kMinWindow, kMaxWindow);
    if (it == owed_.end()) return;
    // Acknowledging more than is owed stops at zero instead of wrapping around.
    it->second -= std::min(bytes, before);
    const uint64_t after = it->second;
    // Room is reported only on crossing from at or above the old resume mark to below the new one;
    // with a 256 KiB window the mark is 192 KiB, so 200 KiB owed minus 20 KiB acknowledged leaves
    // 180 KiB and frees.
    freed = before >= old_mark && after < resume_mark(window_locked(listener));
    if (after == 0) owed_.erase(it);
  }
  if (freed) room();
}

void Outbox::forget(int64_t listener) {
  bool owed = false;
  {
    std::lock_guard lock(mu_);
    owed = owed_.erase(listener) > 0;
    windows_.erase(listener);
  }
  if (owed) room();
}

bool Outbox::over_budget(int64_t listener) const {
  std::lock_guard lock(mu_);
  auto it = owed_.find(listener);
  return it != owed_.end() && it->second >= window_locked(listener);
}

uint64_t Outbox::owed(int64_t listener) const {
  std::lock_guard lock(mu_);
  auto it = owed_.find(listener);
  return it == owed_.end() ? 0 : it->second;
}

uint64_t Outbox::window(int64_t listener) const {
  std::lock_guard lock(mu_);
  return window_locked(listener);
}

uint64_t Outbox::window_locked(int64_t listener) const {
  auto it = windows_.find(listener);
  return it == windows_.end() ? kOutputBudget : it->second;
}

void Outbox::room() {
  if (room_) room_();
}

void Outbox::schedule_locked() {
  // Only one drain is posted at a time, and none while two batches are in flight or before attach.
  if (scheduled_ || in_flight_ >= kMaxInFlight || !sender_) return;
  scheduled_ = true;
  post_([self = shared_from_this()] { self->drain(); });
}

void Outbox::drain() {
  std::string batch;
  Sender sender;
  {
    std::lock_guard lock(mu_);
    scheduled_ = false;
    // These are checked again because close or new_page may have run between posting and running.
    if (closed_ || in_flight_ >= kMaxInFlight || queue_.empty() || !sender_) return;
    const size_t before = queue_.size();
    batch = take_batch(queue_, kMaxBatchBytes);
    // Advances first_seq_ by the entries taken, so the open_ indexes still map to queue positions.
    first_seq_ += before - queue_.size();
    ++in_flight_;
    sender = sender_;
    if (!queue_.empty()) schedule_locked();  // the next batch may follow at once
  }
  // The sender runs outside the lock, on a copy, so it can call back into the outbox without
  // deadlocking.
  sender(std::move(batch), [self = shared_from_this()] { self->sent(); });
}

void Outbox::sent() {
  std::lock_guard lock(mu_);
  --in_flight_;
  // Frees an in-flight slot; a drain that the limit held back is scheduled here.
  if (!queue_.empty()) schedule_locked();
}

}  // namespace mk
