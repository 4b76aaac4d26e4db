#pragma once
// An application handle for benchmarks: counts the text of one event name, notices an end
// marker anywhere in it and keeps nothing else.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "lib/app_handle.hpp"

namespace mk::bench {

class CountingApp : public AppHandle {
 public:
  Status build_app_window(const std::string&) override { return {}; }

  // Watches the text events named `event` from now on; `marker` (may be empty) ends the wait.
  void arm(const std::string& event, const std::string& marker) {
    std::lock_guard l(mu_);
    event_ = event;
    marker_ = marker;
    tail_.clear();
    bytes_ = 0;
    seen_ = false;
    first_ = false;
  }
  bool wait_marker(std::chrono::seconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return seen_; });
  }
  bool wait_first(std::chrono::seconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return first_; });
  }
  size_t bytes() {
    std::lock_guard l(mu_);
    return bytes_;
  }

 protected:
  void deliver(std::string name, Json payload) override {
    if (!payload.is_string()) return;
    const std::string& s = payload.get_ref<const std::string&>();
    std::lock_guard l(mu_);
    if (name != event_) return;
    bytes_ += s.size();
    first_ = true;
    if (!marker_.empty() && !seen_) {
      // Search the carried-over tail plus the whole chunk (the marker may sit anywhere in it,
      // followed by a long prompt), then keep just enough to catch a marker split across chunks.
      tail_ += s;
      if (tail_.find(marker_) != std::string::npos) seen_ = true;
      if (tail_.size() >= marker_.size()) tail_.erase(0, tail_.size() - (marker_.size() - 1));
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string event_, marker_, tail_;
  size_t bytes_ = 0;
  bool seen_ = false, first_ = false;
};

}  // namespace mk::bench
