#pragma once
// The receiving side of one SSH channel: the messages the server sent on it, in arrival order,
// handed from the connection thread to the one task that reads the channel.
//
// Back-pressure: the connection thread stops taking data for a channel whose inbox holds more
// than kHighWater bytes (the server then runs out of SSH window and waits); the reading task
// calls the wake-up once it has drained the inbox below kLowWater.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/mailbox.hpp"

namespace mk {

struct ChannelMsg {
  enum class Kind { Data, ExtData, Eof, Close, ExitStatus, ExitSignal, EndOfStream };
  Kind kind;
  std::string bytes;    // Data, ExtData
  uint32_t status = 0;  // ExitStatus
};

class ChannelInbox {
 public:
  // Small enough that output the page has not shown yet stays little (Ctrl+C in a flood shows
  // its prompt soon), large enough to keep a fast reader busy.
  static constexpr size_t kHighWater = 1u << 20;
  static constexpr size_t kLowWater = 256u << 10;

  explicit ChannelInbox(std::function<void()> wake_sender) : wake_(std::move(wake_sender)) {}

  // Data a batching reader gets at the latest once this much of it has come.
  static constexpr size_t kBatchBytes = 64u << 10;

  // Connection thread.
  void push(ChannelMsg m) {
    bytes_ += m.bytes.size();
    bool data = m.kind == ChannelMsg::Kind::Data || m.kind == ChannelMsg::Kind::ExtData;
    if (data && batching_.load(std::memory_order_relaxed)) {
      if (held_ && held_->kind != m.kind) release_held();
      if (held_) {
        held_->bytes += m.bytes;
      } else {
        held_ = std::move(m);
      }
      if (held_->bytes.size() >= kBatchBytes) release_held();
      return;
    }
    release_held();
    box_->push(std::move(m));
  }
  // A reader that wants little held ahead of it lowers the marks (a terminal: what waits here
  // waits ahead of a Ctrl+C's prompt; while the channel is stalled the rest of the SSH window
  // stays in libssh, so a small inbox costs no throughput). Any thread.
  void set_water_marks(size_t high, size_t low) {
    high_.store(high);
    low_.store(low);
  }
  bool has_room() const { return bytes_.load() < high_.load(); }
  bool below_low_water() const { return bytes_.load() < low_.load(); }
  // Bytes queued for the reader (any thread).
  size_t queued_bytes() const { return bytes_.load(); }
  void set_stalled(bool s) { stalled_ = s; }

  // Reading task, before the channel can get data: the reader wants the output as a whole, not
  // piece by piece. Data then waits on the connection thread, joined up, until any other message
  // (end of file, close, exit status, end of stream) or kBatchBytes of it has come, so the reader
  // wakes a few times per command instead of once per packet. Order is kept.
  void batch_data() { batching_.store(true, std::memory_order_relaxed); }

  // Reading task: waits for messages and moves them all to `out` (false: no message will come).
  asio::awaitable<bool> next(std::deque<ChannelMsg>& out) {
    size_t first = out.size();
    bool got = co_await box_->recv_batch(out);
    size_t n = 0;
    for (size_t i = first; i < out.size(); ++i) n += out[i].bytes.size();
    bytes_ -= n;
    if (stalled_.load() && below_low_water() && wake_) wake_();
    co_return got;
  }

  // Ends the stream for the reader (after the last message).
  void close() {
    release_held();
    box_->close();
  }

 private:
  void release_held() {
    if (!held_) return;
    box_->push(std::move(*held_));
    held_.reset();
  }

  std::shared_ptr<Mailbox<ChannelMsg>> box_ = Mailbox<ChannelMsg>::make();
  std::atomic<size_t> bytes_{0};
  std::atomic<size_t> high_{kHighWater};
  std::atomic<size_t> low_{kLowWater};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> batching_{false};
  std::optional<ChannelMsg> held_;  // connection thread: batched data not yet handed over
  std::function<void()> wake_;
};

}  // namespace mk
