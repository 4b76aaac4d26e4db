#pragma once
// A value behind its own blocking mutex that is poisoned for good when code holding it fails
// (an exception leaves the holder's scope): later lockers are told so instead of getting a value
// that may be half changed.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace mk {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Access while held. Poisons its Guarded when destroyed by an exception's unwinding.
  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), lock_(g.mu_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& o) noexcept
        : g_(std::exchange(o.g_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (g_ && std::uncaught_exceptions() > exceptions_) g_->poisoned_ = true;
    }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Empty when the value is poisoned.
  std::optional<Lock> lock() {
    Lock l(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Lock>(std::move(l));
  }

  // For tests of the poisoned paths.
  void poison() {
    std::lock_guard l(mu_);
    poisoned_ = true;
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // under mu_
  T value_;
};

}  // namespace mk
