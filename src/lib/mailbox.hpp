#pragma once
// A thread-safe queue with one receiving coroutine and any number of senders, on any thread.
// It closes when close() is called or when the last Sender handle goes away; the receiver then
// gets what is left and after that "closed". A receive can carry a deadline.
//
// One-shot channels are mailboxes whose sender sends at most once.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <asio.hpp>

#include "lib/async_mutex.hpp"

namespace mk {

enum class RecvStatus { Value, Closed, Timeout };

template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  struct Received {
    RecvStatus status;
    std::optional<T> value;
  };

  static std::shared_ptr<Mailbox> make() { return std::make_shared<Mailbox>(); }

  // Never waits. A value sent after the close is dropped.
  void push(T v) {
    std::function<void()> wake;
    {
      std::lock_guard l(mu_);
      if (closed_) return;
      items_.push_back(std::move(v));
      wake = take_waiter();
    }
    if (wake) wake();
  }

  void close() {
    std::function<void()> wake;
    {
      std::lock_guard l(mu_);
      closed_ = true;
      wake = take_waiter();
    }
    if (wake) wake();
  }

  // Waits until there is at least one value and moves every queued value to `out`; false once the
  // mailbox is closed and empty.
  asio::awaitable<bool> recv_batch(std::deque<T>& out) {
    for (;;) {
      {
        std::lock_guard l(mu_);
        if (!items_.empty()) {
          if (out.empty()) {
            out.swap(items_);
          } else {
            for (auto& v : items_) out.push_back(std::move(v));
            items_.clear();
          }
          co_return true;
        }
        if (closed_) co_return false;
      }
      co_await wait(std::nullopt);
    }
  }

  // The next value if one is there; never waits.
  std::optional<T> try_recv() {
    std::lock_guard l(mu_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

  // Waits for the next value; Closed once the mailbox is closed and empty.
  asio::awaitable<Received> recv() { co_return co_await recv_until(std::nullopt); }

  // Waits until `deadline` at most. A value that is there when the deadline passes is taken.
  asio::awaitable<Received> recv_until(
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
      {
        std::lock_guard l(mu_);
        if (!items_.empty()) {
          T v = std::move(items_.front());
          items_.pop_front();
          co_return Received{RecvStatus::Value, std::move(v)};
        }
        if (closed_) co_return Received{RecvStatus::Closed, std::nullopt};
      }
      if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        co_return Received{RecvStatus::Timeout, std::nullopt};
      }
      co_await wait(deadline);
    }
  }

 private:
  // Resumes once something may have changed (a value, the close, or the deadline).
  asio::awaitable<void> wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto ex = co_await asio::this_coro::executor;
    auto self = this->shared_from_this();
    // The captures refer to this frame (GCC 12 temporaries: lib/runtime.hpp). The initiation
    // copies what it needs before the waiter is published: from then on a push on another
    // thread may resume this coroutine and free this frame and the lambda itself.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&self, &ex, &deadline](auto handler) {
          std::shared_ptr<Mailbox> box = self;
          std::shared_ptr<asio::steady_timer> timer;
          if (deadline) timer = std::make_shared<asio::steady_timer>(ex, *deadline);
          box->publish(detail::resumer<>(std::move(handler)), std::move(timer));
        },
        asio::use_awaitable);
  }

  // Installs the one waiter (or resumes it at once when there is something to take). The
  // caller keeps the mailbox alive for the call.
  void publish(std::function<void()> resume, std::shared_ptr<asio::steady_timer> timer) {
    std::unique_lock l(mu_);
    if (!items_.empty() || closed_) {
      l.unlock();
      resume();
      return;
    }
    const uint64_t ticket = ++ticket_;
    waiter_ = std::move(resume);
    if (timer) {
      // Armed and cancelled only under mu_, so the timer object is never used from two threads.
      timer_ = timer;
      timer->async_wait([self = this->shared_from_this(), ticket, timer](std::error_code ec) {
        if (ec) return;  // cancelled: the waiter was woken otherwise
        std::function<void()> wake;
        {
          std::lock_guard l2(self->mu_);
          if (self->ticket_ == ticket) wake = self->take_waiter();
        }
        if (wake) wake();
      });
    }
  }

  std::function<void()> take_waiter() {
    ++ticket_;
    if (timer_) {
      timer_->cancel();
      timer_.reset();
    }
    return std::exchange(waiter_, nullptr);
  }

  std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  std::function<void()> waiter_;
  std::shared_ptr<asio::steady_timer> timer_;  // the waiter's deadline, if it has one
  uint64_t ticket_ = 0;
};

// A sending handle; the mailbox closes when the last copy of the last Sender is gone.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<Mailbox<T>> box) : token_(std::make_shared<Token>()) {
    token_->box = std::move(box);  // built in place: a copied Token would close the box
  }

  // Never waits; a mailbox that nobody reads any more drops the value.
  void send(T v) const {
    if (token_) token_->box->push(std::move(v));
  }
  explicit operator bool() const { return token_ != nullptr; }
  void reset() { token_.reset(); }

 private:
  struct Token {
    std::shared_ptr<Mailbox<T>> box;
    ~Token() {
      if (box) box->close();
    }
  };
  std::shared_ptr<Token> token_;
};

// A mailbox and its first sender.
template <class T>
std::pair<Sender<T>, std::shared_ptr<Mailbox<T>>> make_mailbox() {
  auto box = Mailbox<T>::make();
  return {Sender<T>(box), box};
}

}  // namespace mk
