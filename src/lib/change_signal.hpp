#pragma once
// A count of changes that coroutines can wait on, from any thread. A waiter reads count() before
// it looks at the state the signal guards and then waits for the count to move on, so a change
// between its look and its wait is never missed. The signal must outlive its waiters.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "lib/async_mutex.hpp"

namespace mk {

class ChangeSignal {
 public:
  uint64_t count() const {
    std::lock_guard l(mu_);
    return count_;
  }

  // Moves the count on and resumes every waiter.
  void notify() {
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard l(mu_);
      ++count_;
      wake.swap(waiters_);
    }
    for (auto& w : wake) w();
  }

  // Resumes once the count differs from `seen` (at once when it already does).
  asio::awaitable<void> wait_change(uint64_t seen) {
    // The initiation reads `seen` and `this` before queueing the waiter and nothing after: a
    // notify on another thread may resume this coroutine, and free its frame, at once.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, &seen](auto handler) {
          const uint64_t last = seen;
          enqueue(last, detail::resumer<>(std::move(handler)));
        },
        asio::use_awaitable);
  }

 private:
  void enqueue(uint64_t seen, std::function<void()> resume) {
    std::unique_lock l(mu_);
    if (count_ != seen) {
      l.unlock();
      resume();
      return;
    }
    waiters_.push_back(std::move(resume));
  }

  mutable std::mutex mu_;
  uint64_t count_ = 0;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace mk
