#pragma once
// Labels of extra windows: "window-{ms since the epoch}-{n}", n from one process-wide counter.
#if __has_include("lib/window_label.hpp")
#include "lib/window_label.hpp"
#else
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace mk {
inline std::string next_window_label() {
  static std::atomic<uint32_t> counter{1};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long ms =
      since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return "window-" + std::to_string(ms) + "-" + std::to_string(counter.fetch_add(1));
}
}  // namespace mk
#endif
