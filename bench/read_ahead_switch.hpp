#pragma once
// MK_BENCH_READ_AHEAD=off: the benchmark's connections read their socket as libssh does (a poll
// and a 4 KiB read per 4 KiB), to measure what the read-ahead gains.
#include <cstdlib>
#include <cstring>

#include "ssh/session/socket_read_ahead.hpp"

namespace mk::bench {

// Applies the switch; "on" or "off", for the figures' heading.
inline const char* apply_read_ahead_switch() {
  const char* v = std::getenv("MK_BENCH_READ_AHEAD");
  bool on = !(v && std::strcmp(v, "off") == 0) && ReadAhead::active();
  ReadAhead::set_enabled(on);
  return on ? "on" : "off";
}

}  // namespace mk::bench
