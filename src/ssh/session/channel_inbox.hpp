#pragma once
// The receiving side of one SSH channel: the messages the server sent on it, in arrival order,
// handed from the connection thread to the one task that reads the channel.
//
// Back-pressure: the connection thread stops taking data for a channel whose inbox holds more
// than kHighWater bytes (the server then runs out of SSH window and waits); the reading task
// calls the wake-up once it has drained the inbox below kLowWater.
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

  // Connection thread: channel data (Data or ExtData). With a direct socket it goes there at
  // once while nothing waits in the inbox; what the socket does not take is queued.
  void push_data(ChannelMsg::Kind kind, const char* data, size_t len) {
    std::lock_guard l(direct_mu_);
    if (direct_ && kind == ChannelMsg::Kind::Data) {
      ssize_t n = ::send(direct_fd_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(len)) return;
      if (n > 0) {
        data += n;
        len -= static_cast<size_t>(n);
      }
      // The rest, and all after it, waits for the reader (which also meets a failed socket).
      direct_ = false;
    }
    push(ChannelMsg{kind, std::string(data, len), 0});
  }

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
    ++queued_;
    box_->push(std::move(m));
  }
  // A reader that wants little held ahead of it lowers the marks (a terminal: what waits here
  // waits ahead of a Ctrl+C's prompt; while the channel is stalled the rest of the SSH window
  // stays in libssh, so a small inbox costs no throughput). Any thread.
  void set_water_marks(size_t high, size_t low) {
    high_.store(high);
    low_.store(low);
  }
  // Reading task, before the channel can get data: data it takes still counts as queued until
  // it calls handed_on, so what it holds is held back like what waits here (a terminal's reader
  // holds a whole batch while the page takes it piece by piece; counted only while queued, the
  // channel would be read again at once and a stall's whole backlog would pile up behind it).
  void count_until_handed_on() { count_held_.store(true); }
  // Reading task (with count_until_handed_on): `n` bytes of the data it took have gone on.
  void handed_on(size_t n) {
    bytes_ -= n;
    if (stalled_.load() && below_low_water() && wake_) wake_();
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

  // Reading task that writes the data to socket `fd`: from now on the connection thread writes
  // data there itself while the inbox is empty (no copy, no wake-up of the reader); data the
  // socket does not take at once is queued, and the reader resumes the direct writes with
  // resume_direct once it has written everything. -1 ends the direct writes for good: call it
  // before the socket closes.
  void direct_to(int fd) {
    std::lock_guard l(direct_mu_);
    direct_fd_ = fd;
    direct_ = fd >= 0 && queued_.load() == 0;
  }
  void resume_direct() {
    std::lock_guard l(direct_mu_);
    if (direct_fd_ >= 0 && queued_.load() == 0) direct_ = true;
  }

  // Reading task: waits for messages and moves them all to `out` (false: no message will come).
  asio::awaitable<bool> next(std::deque<ChannelMsg>& out) {
    size_t first = out.size();
    bool got = co_await box_->recv_batch(out);
    size_t n = 0;
    for (size_t i = first; i < out.size(); ++i) n += out[i].bytes.size();
    queued_ -= out.size() - first;
    if (!count_held_.load()) bytes_ -= n;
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
    ++queued_;
    box_->push(std::move(*held_));
    held_.reset();
  }

  std::shared_ptr<Mailbox<ChannelMsg>> box_ = Mailbox<ChannelMsg>::make();
  std::atomic<size_t> queued_{0};  // messages in the mailbox, not yet taken
  std::atomic<size_t> bytes_{0};
  std::atomic<size_t> high_{kHighWater};
  std::atomic<size_t> low_{kLowWater};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> batching_{false};
  std::atomic<bool> count_held_{false};
  std::optional<ChannelMsg> held_;  // connection thread: batched data not yet handed over
  std::function<void()> wake_;
  std::mutex direct_mu_;  // orders direct writes against queueing and resume_direct
  int direct_fd_ = -1;
  bool direct_ = false;
};

}  // namespace mk
