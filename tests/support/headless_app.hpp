#pragma once
// An AppHandle without windows: records every event so tests can wait for them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"

namespace mk::test {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class HeadlessApp : public AppHandle {
 public:
  Status build_app_window(const std::string& label) override {
    std::lock_guard lock(mu_);
    windows_.push_back(label);
    return {};
  }

  // Waits for the next event matching `pred` (events are kept; each is matched once).
  std::optional<RecordedEvent> wait_event(
      const std::function<bool(const RecordedEvent&)>& pred,
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<RecordedEvent> wait_event(
      const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Concatenates text payloads of events named `name` until `needle` shows up (or time runs out).
  std::string wait_text(const std::string& name, const std::string& needle,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> windows() const;
  // Runs `watch` on every event delivered from now on (on the emitting thread); an event it
  // answers false for is not recorded. An empty function removes the watch.
  void set_watch(std::function<bool(const std::string&, const Json&)> watch);

 protected:
  void deliver(std::string name, Json payload) override;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> all_;
  std::deque<RecordedEvent> unmatched_;
  std::vector<std::string> windows_;
  std::shared_ptr<std::function<bool(const std::string&, const Json&)>> watch_;
};

}  // namespace mk::test
