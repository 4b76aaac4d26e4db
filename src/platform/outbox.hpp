#pragma once
// One window's FIFO of messages for its page (replies and events). Any thread pushes; the UI
// thread drains it in order, several messages per call into the page, at most two calls in flight,
// so the page sees exactly the order of the pushes.
//
// Terminal output is counted per listener until the page acknowledges it (once its terminal has
// parsed it): the stream's writer asks over_budget() and waits while a listener of its stream
// owes kOutputBudget bytes or more, so neither this queue nor the page ever holds more than about
// that much of one terminal. Output of one listener still waiting here grows by each new piece,
// as long as no reply or other event has been queued after it: a flood crosses into the page in
// few large messages, and the page's order of replies and events stays the order of the pushes.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mk {

// Where one piece of terminal output goes in the page.
struct OutputTarget {
  int64_t listener = 0;  // the listener id the page got from "plugin:event|listen"
  int64_t handler = 0;   // the page's callback id
  std::string event;
};

struct OutboxEntry {
  std::string text;                    // a whole message; for output, the escaped text
  std::optional<OutputTarget> output;  // set for terminal output
  uint64_t bytes = 0;                  // output: the UTF-8 bytes the page acknowledges
};

// Takes messages from the front of `queue` into one JSON array text: at least one message, then
// more while the batch stays within `max_bytes`.
std::string take_batch(std::deque<OutboxEntry>& queue, size_t max_bytes);

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // Delivers one batch to the page and calls `done` (on the UI thread) once the page has it.
  using Sender = std::function<void(std::string batch, std::function<void()> done)>;
  // Runs a function on the UI thread soon.
  using Post = std::function<void(std::function<void()>)>;

  static constexpr size_t kMaxBatchBytes = 1 << 20;
  // Batches handed to the page before the first has arrived: the next is already waiting in
  // the page's queue while it runs the first (calls into the page keep their order).
  static constexpr int kMaxInFlight = 2;
  // Terminal output one listener may owe before the stream's writer waits: its window, as the
  // page last asked (it knows how fast its terminal is), within these bounds.
  static constexpr uint64_t kOutputBudget = 256 << 10;  // until the page asks
  static constexpr uint64_t kMinWindow = 16 << 10;
  static constexpr uint64_t kMaxWindow = 8 << 20;
  // The writer is woken once a listener owes less than this part of its window again.
  static uint64_t resume_mark(uint64_t window) { return window - window / 4; }

  // `post` runs the drain on the UI thread; by default the main loop's.
  explicit Outbox(Post post = {});

  // UI thread, before anything is pushed: called (on the UI thread, outside the lock) whenever
  // a listener's owed output falls below its resume mark or stops counting.
  void on_room(std::function<void()> room);

  // UI thread: where batches go. Nothing is sent before this.
  void attach(Sender sender);
  // UI thread: the window is gone; later pushes are dropped.
  void close();
  // UI thread: a new document replaced the page; what was queued for the old one is dropped and
  // nothing it owed counts any more.
  void new_page();

  // The page generation that messages are addressed to (a reply keeps its caller's).
  uint64_t page() const;
  // Any thread. A message for an earlier page is dropped.
  void push(std::string message, uint64_t page);
  // Any thread: a piece of terminal output for one listener; `escaped` is its text as the inside
  // of a JSON string, `bytes` its size in UTF-8. A piece for an earlier page is dropped.
  void push_output(const OutputTarget& to, std::string_view escaped, uint64_t bytes, uint64_t page);

  // UI thread: the page has shown `bytes` of the listener's output, and may set its window.
  void acknowledge(int64_t listener, uint64_t bytes, std::optional<uint64_t> window = {});
  // UI thread: the listener is gone; what it owed no longer counts.
  void forget(int64_t listener);
  // Any thread: the listener owes its window or more.
  bool over_budget(int64_t listener) const;
  uint64_t owed(int64_t listener) const;
  uint64_t window(int64_t listener) const;

 private:
  uint64_t window_locked(int64_t listener) const;
  // Drops the queue and every count; answers whether anything was owed.
  bool drop_locked();
  void schedule_locked();
  void drain();
  void sent();
  void room();

  Post post_;
  std::function<void()> room_;  // UI thread only
  mutable std::mutex mu_;
  std::deque<OutboxEntry> queue_;
  uint64_t first_seq_ = 0;               // sequence number of queue_.front()
  std::map<int64_t, uint64_t> open_;     // listener -> its output entry that may still grow
  std::map<int64_t, uint64_t> owed_;     // listener -> output bytes not yet acknowledged
  std::map<int64_t, uint64_t> windows_;  // listener -> the window its page asked for
  uint64_t page_ = 0;
  bool scheduled_ = false;
  int in_flight_ = 0;
  bool closed_ = false;
  Sender sender_;  // UI thread only
};

}  // namespace mk
