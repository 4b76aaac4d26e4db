#pragma once
// Timing for benchmarks.
#include <chrono>

namespace mk::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace mk::bench
