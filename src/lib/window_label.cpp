/*
 * Builds window labels from the system clock in milliseconds and a counter, so two windows opened
 * within one millisecond still differ.
 */
#include "lib/window_label.hpp"

namespace mk {

std::string window_label(std::chrono::system_clock::time_point now, uint32_t n) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (ms < 0) ms = 0;
  return "window-" + std::to_string(ms) + "-" + std::to_string(n);
}

std::string next_window_label() {
  // Its initialisation is thread-safe.
  static WindowCounter counter;
  auto now = std::chrono::system_clock::now();
  return window_label(now, counter.take());
}

}  // namespace mk
