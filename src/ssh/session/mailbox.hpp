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
    // Captured by reference: GCC 12 destroys the captures of a lambda temporary inside a co_await
    // expression twice.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&self, &ex, deadline](auto handler) {
          auto resume = detail::resumer<>(std::move(handler));
          std::unique_lock l(self->mu_);
          if (!self->items_.empty() || self->closed_) {
            l.unlock();
            resume();
            return;
          }
          uint64_t ticket = ++self->ticket_;
          self->waiter_ = std::move(resume);
          l.unlock();
          if (deadline) {
            auto timer = std::make_shared<asio::steady_timer>(ex, *deadline);
            timer->async_wait([self, ticket, timer](const std::error_code&) {
              std::function<void()> wake;
              {
                std::lock_guard l2(self->mu_);
                if (self->ticket_ == ticket) wake = self->take_waiter();
              }
              if (wake) wake();
            });
          }
        },
        asio::use_awaitable);
  }

  std::function<void()> take_waiter() {
    ++ticket_;
    return std::exchange(waiter_, nullptr);
  }

  std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  std::function<void()> waiter_;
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
