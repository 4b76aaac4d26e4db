#pragma once
// Whether a terminal session may still send on its id: shut for good once another session has
// taken the id. What passes runs under the gate's lock, so nothing passes after shut() returns.
#include <mutex>

namespace mk {

class OutputGate {
 public:
  // Runs `send` unless shut; answers whether it ran.
  template <class F>
  bool pass(F&& send) {
    std::lock_guard l(mu_);
    if (shut_) return false;
    send();
    return true;
  }
  void shut() {
    std::lock_guard l(mu_);
    shut_ = true;
  }

 private:
  std::mutex mu_;
  bool shut_ = false;
};

}  // namespace mk
