#pragma once
// The connection's liveness rules as pure functions of the time, so they can be tested with a
// clock the test moves.
//
// With nothing received for 5 s a logged-in connection sends a keepalive@openssh.com request
// (want-reply); more than 3 such intervals in a row without any traffic, or 30 s of silence,
// end the connection. While the user answers a host-key question there is no limit.
#include <chrono>
#include <cstdint>

namespace mk {

// What the liveness timers watch.
enum class Liveness {
  Off,         // waiting for the user (host-key question): no limit
  Inactivity,  // handshake and authentication: 30 s of silence ends the connection
  Full,        // logged in: keepalives as well
};

struct LivenessTimers {
  using Clock = std::chrono::steady_clock;

  Liveness mode = Liveness::Off;
  Clock::time_point last_rx{};     // when bytes last came in (or the mode last changed)
  Clock::time_point last_probe{};  // when a keepalive was last due
  uint64_t rx_bytes = 0;           // the received-bytes count last seen
  int missed = 0;                  // keepalive intervals in a row without traffic
};

struct LivenessStep {
  bool dead = false;                  // the connection has been silent for too long
  bool send_keepalive = false;        // a keepalive is due now (and may be sent)
  std::chrono::milliseconds wait{0};  // until the next check (at most 60 s)
};

inline constexpr std::chrono::seconds kKeepaliveInterval{5};
inline constexpr int kKeepaliveMax = 3;
inline constexpr std::chrono::seconds kInactivityLimit{30};

// One check at `now`: `wanted` is the mode asked for, `rx_bytes` the connection's received-bytes
// counter, `may_probe` false while a keepalive or another global request is still unanswered
// (a keepalive that is due then counts as missed but is not sent).
LivenessStep liveness_step(LivenessTimers& t, Liveness wanted, uint64_t rx_bytes,
                           LivenessTimers::Clock::time_point now, bool may_probe);

}  // namespace mk
