#pragma once
// Labels of extra windows: "window-{milliseconds since the Unix epoch}-{counter}".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace mk {

// A counter of window labels: starts at 1; each take returns the value and adds 1 atomically
// (a value is used up even when its window then fails to open).
class WindowCounter {
 public:
  uint32_t take() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> next_{1};
};

// "window-{ms}-{n}"; a clock before the epoch gives 0 milliseconds.
std::string window_label(std::chrono::system_clock::time_point now, uint32_t n);

// The next label from the process-wide counter and the system clock. Shared by the menu's
// "New Window" items and the create_new_window command.
std::string next_window_label();

}  // namespace mk
