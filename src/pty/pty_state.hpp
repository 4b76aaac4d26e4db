#pragma once
// The managed state of local terminals: the open terminals, the generation of each id's newest
// start and the time of each id's last successful resize, each map behind its own lock. Entries
// of the last two are never removed; they outlive close_pty and are reused by the next start.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "lib/guarded.hpp"
#include "pty/pty_session.hpp"

namespace mk {

using PtySessions = Guarded<std::unordered_map<std::string, std::shared_ptr<PtySession>>>;
using PtyGenerations = Guarded<std::unordered_map<std::string, uint64_t>>;

// Cheap to copy: every copy shares the same three maps.
struct PtyState {
  std::shared_ptr<PtySessions> sessions;
  std::shared_ptr<PtyGenerations> generations;
  std::shared_ptr<PtyResizeTimes> resize_times;
};

PtyState new_pty_state();

}  // namespace mk
