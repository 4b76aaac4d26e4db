#include "ssh/session/liveness.hpp"

#include <algorithm>

namespace mk {

LivenessStep liveness_step(LivenessTimers& t, Liveness wanted, uint64_t rx_bytes,
                           LivenessTimers::Clock::time_point now, bool may_probe) {
  using std::chrono::milliseconds;
  if (wanted != t.mode) {
    t.mode = wanted;
    t.last_rx = now;
    t.last_probe = now;
    t.missed = 0;
  }
  if (rx_bytes != t.rx_bytes) {
    t.rx_bytes = rx_bytes;
    t.last_rx = now;
    t.missed = 0;
  }
  LivenessStep step;
  if (t.mode == Liveness::Off) {
    step.wait = milliseconds(60'000);
    return step;
  }
  if (now - t.last_rx >= kInactivityLimit) {
    step.dead = true;
    return step;
  }
  auto next = t.last_rx + kInactivityLimit;
  if (t.mode == Liveness::Full) {
    auto since = std::max(t.last_rx, t.last_probe);
    if (now - since >= kKeepaliveInterval) {
      if (t.missed >= kKeepaliveMax) {
        step.dead = true;
        return step;
      }
      ++t.missed;
      t.last_probe = now;
      step.send_keepalive = may_probe;
    }
    next = std::min(next, std::max(t.last_rx, t.last_probe) + kKeepaliveInterval);
  }
  auto ms = std::chrono::duration_cast<milliseconds>(next - now).count();
  step.wait = milliseconds(std::clamp<long long>(ms, 0, 60'000));
  return step;
}

}  // namespace mk
