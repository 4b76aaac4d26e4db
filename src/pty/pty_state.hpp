#pragma once
// The managed state of local terminals: the open terminals, the generation of each id's newest
// start and the time of each id's last successful resize, each map behind its own lock. Entries
// of the last two are never removed; they outlive close_pty and are reused by the next start.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "lib/guarded.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_device.hpp"

namespace mk {

// One open terminal. Released without close_pty (a start that lost a race, a late failure), its
// terminal is hung up and its shell reaped in the background; no kill is sent.
struct PtySession {
  std::shared_ptr<PtyDevice> master;  // size, input, close
  PtyChild child;

  PtySession(std::shared_ptr<PtyDevice> m, PtyChild c)
      : master(std::move(m)), child(std::move(c)) {}
  PtySession(PtySession&&) noexcept = default;
  PtySession& operator=(PtySession&&) = delete;
  ~PtySession() {
    if (master) master->hang_up();
  }
};

using PtySessions = Guarded<std::unordered_map<std::string, std::unique_ptr<PtySession>>>;
using PtyGenerations = Guarded<std::unordered_map<std::string, uint64_t>>;
using PtyResizeTimes =
    Guarded<std::unordered_map<std::string, std::chrono::steady_clock::time_point>>;

// Cheap to copy: every copy shares the same three maps.
struct PtyState {
  std::shared_ptr<PtySessions> sessions;
  std::shared_ptr<PtyGenerations> generations;
  std::shared_ptr<PtyResizeTimes> resize_times;
};

PtyState new_pty_state();

}  // namespace mk
