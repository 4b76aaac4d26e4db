#pragma once
// Counts one character in a session's output and notices a marker, keeping nothing else: a
// watch for HeadlessApp that lets a flood pass through a test without being stored.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "lib/json.hpp"

namespace mk::test {

class OutputCounter {
 public:
  OutputCounter(std::string event, char counted, std::string marker)
      : event_(std::move(event)), counted_(counted), marker_(std::move(marker)) {}

  // The watch for HeadlessApp: this session's output is counted, not recorded.
  bool take(const std::string& name, const Json& payload) {
    if (name != event_ || !payload.is_string()) return true;
    const auto& text = payload.get_ref<const std::string&>();
    std::lock_guard l(mu_);
    for (char c : text) count_ += c == counted_;
    tail_ += text;
    if (tail_.find(marker_) != std::string::npos) seen_ = true;
    if (tail_.size() > marker_.size()) tail_.erase(0, tail_.size() - marker_.size());
    cv_.notify_all();
    return false;
  }
  bool wait_marker(std::chrono::seconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return seen_; });
  }
  size_t count() {
    std::lock_guard l(mu_);
    return count_;
  }

 private:
  std::string event_;
  char counted_;
  std::string marker_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string tail_;
  size_t count_ = 0;
  bool seen_ = false;
};

}  // namespace mk::test
