#pragma once
// Counts one event stream's text and notices an end marker anywhere in it, keeping nothing else:
// a flood passes through a test or a benchmark without being stored. A watch for HeadlessApp
// (take) or the inside of a benchmark's application handle (bench/counting_app.hpp).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "lib/json.hpp"

namespace mk::test {

class OutputCounter {
 public:
  OutputCounter() = default;
  // Watches the text events named `event`; see arm.
  OutputCounter(std::string event, char counted, std::string marker) {
    arm(std::move(event), std::move(marker), counted);
  }

  // Watches the text events named `event` from now on, with the counts at zero; `marker` (may be
  // empty: none) ends wait_marker; `counted`, when given, is a character whose occurrences count.
  void arm(std::string event, std::string marker, std::optional<char> counted = std::nullopt) {
    std::lock_guard l(mu_);
    event_ = std::move(event);
    marker_ = std::move(marker);
    counted_ = counted;
    tail_.clear();
    bytes_ = 0;
    count_ = 0;
    seen_ = false;
    first_ = false;
  }

  // The watch for HeadlessApp: false for the watched stream's events (counted, not recorded).
  bool take(const std::string& name, const Json& payload) {
    if (!payload.is_string()) return true;
    const auto& text = payload.get_ref<const std::string&>();
    std::lock_guard l(mu_);
    if (name != event_) return true;
    bytes_ += text.size();
    first_ = true;
    if (counted_) {
      for (char c : text) count_ += c == *counted_;
    }
    if (!marker_.empty() && !seen_) {
      // The carried-over tail plus the whole chunk (the marker may sit anywhere in it, followed
      // by a long prompt); then just enough is kept to catch a marker split across chunks.
      tail_ += text;
      if (tail_.find(marker_) != std::string::npos) seen_ = true;
      if (tail_.size() >= marker_.size()) tail_.erase(0, tail_.size() - (marker_.size() - 1));
    }
    cv_.notify_all();
    return false;
  }

  bool wait_marker(std::chrono::seconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return seen_; });
  }
  // Waits for the first text of the stream.
  bool wait_first(std::chrono::seconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return first_; });
  }
  size_t bytes() {
    std::lock_guard l(mu_);
    return bytes_;
  }
  // Occurrences of the counted character.
  size_t count() {
    std::lock_guard l(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string event_, marker_, tail_;
  std::optional<char> counted_;
  size_t bytes_ = 0, count_ = 0;
  bool seen_ = false, first_ = false;
};

}  // namespace mk::test
