#pragma once
// A count of changes that callers wait on, from any thread. A waiter reads count() before
// it looks at the state the signal guards and then waits for the count to move on, so a change
// between its look and its wait is never missed. The signal must outlive its waiters.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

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

  // Runs `then` once the count differs from `seen`: at once, on this thread, when it already
  // does; otherwise on the thread that calls notify().
  void when_changed(uint64_t seen, std::function<void()> then) {
    std::unique_lock l(mu_);
    if (count_ != seen) {
      l.unlock();
      then();
      return;
    }
    waiters_.push_back(std::move(then));
  }

 private:
  mutable std::mutex mu_;
  uint64_t count_ = 0;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace mk
