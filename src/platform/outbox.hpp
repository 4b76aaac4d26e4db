#pragma once
// One window's FIFO of messages for its page (replies and events). Any thread pushes; the UI
// thread drains it in order, several messages per call into the page, one call in flight at a
// time, so the page sees exactly the order of the pushes.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mk {

// Takes messages from the front of `queue` into one JSON array text: at least one message, then
// more while the batch stays within `max_bytes`.
std::string take_batch(std::deque<std::string>& queue, size_t max_bytes);

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // Delivers one batch to the page and calls `done` (on the UI thread) once the page has it.
  using Sender = std::function<void(std::string batch, std::function<void()> done)>;

  static constexpr size_t kMaxBatchBytes = 1 << 20;

  // UI thread: where batches go. Nothing is sent before this.
  void attach(Sender sender);
  // UI thread: the window is gone; later pushes are dropped.
  void close();
  // UI thread: a new document replaced the page; what was queued for the old one is dropped.
  void new_page();

  // The page generation that messages are addressed to (a reply keeps its caller's).
  uint64_t page() const;
  // Any thread. A message for an earlier page is dropped.
  void push(std::string message, uint64_t page);

 private:
  void schedule_locked();
  void drain();
  void sent();

  mutable std::mutex mu_;
  std::deque<std::string> queue_;
  uint64_t page_ = 0;
  bool scheduled_ = false;
  bool in_flight_ = false;
  bool closed_ = false;
  Sender sender_;  // UI thread only
};

}  // namespace mk
