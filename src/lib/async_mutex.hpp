#pragma once
// A FIFO mutex for coroutines: waiters get the lock in the order they asked for it, a waiter
// never blocks its thread, and try_lock works from any thread (also outside the runtime).
// AsyncLocked<T> keeps a value that is only reachable while its mutex is held.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio.hpp>

namespace mk {

namespace detail {
// Wraps an Asio completion handler as a copyable callable that resumes the handler on its own
// executor. Used by primitives that complete from whatever thread releases them.
template <class... Args, class Handler>
std::function<void(Args...)> resumer(Handler handler) {
  auto h = std::make_shared<Handler>(std::move(handler));
  auto ex = asio::get_associated_executor(*h, asio::system_executor());
  return [h, ex](Args... args) {
    asio::post(ex, [h, tup = std::make_tuple(std::move(args)...)]() mutable {
      std::apply([&](auto&&... a) { std::move (*h)(std::move(a)...); }, std::move(tup));
    });
  };
}
}  // namespace detail

class AsyncMutex {
 public:
  // Holds the lock until destroyed or unlock() is called.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }
    bool owns() const { return m_ != nullptr; }

   private:
    AsyncMutex* m_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock. Callers that must keep their arrival order call this before their first
  // other suspension: the place in the queue is taken when the call starts.
  asio::awaitable<Guard> lock() {
    {
      std::lock_guard l(mu_);
      if (!locked_) {
        locked_ = true;
        co_return Guard(this);
      }
    }
    // The initiation reads only `this` (the mutex, not this frame) and touches nothing after
    // queueing the waiter: an unlock on another thread may resume this coroutine at once.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) { enqueue(detail::resumer<>(std::move(handler))); },
        asio::use_awaitable);
    co_return Guard(this);
  }

  // The lock if it is free right now; never waits.
  std::optional<Guard> try_lock() {
    std::lock_guard l(mu_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
  }

 private:
  void enqueue(std::function<void()> resume) {
    std::unique_lock l(mu_);
    if (!locked_) {
      locked_ = true;
      l.unlock();
      resume();
      return;
    }
    waiters_.push_back(std::move(resume));
  }

  void unlock() {
    std::function<void()> next;
    {
      std::lock_guard l(mu_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());  // the lock passes straight to the next waiter
      waiters_.pop_front();
    }
    next();
  }

  std::mutex mu_;
  bool locked_ = false;
  std::deque<std::function<void()>> waiters_;
};

// A value behind an AsyncMutex.
template <class T>
class AsyncLocked {
 public:
  class Guard {
   public:
    Guard(AsyncMutex::Guard g, T* v) : g_(std::move(g)), v_(v) {}
    T& operator*() const { return *v_; }
    T* operator->() const { return v_; }
    void unlock() { g_.unlock(); }

   private:
    AsyncMutex::Guard g_;
    T* v_;
  };

  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}

  asio::awaitable<Guard> lock() { co_return Guard(co_await mu_.lock(), &value_); }
  std::optional<Guard> try_lock() {
    auto g = mu_.try_lock();
    if (!g) return std::nullopt;
    return Guard(std::move(*g), &value_);
  }

 private:
  AsyncMutex mu_;
  T value_{};
};

}  // namespace mk
