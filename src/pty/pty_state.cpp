/*
 * Creates the three empty shared maps that every copy of the returned PtyState points to.
 */
#include "pty/pty_state.hpp"

namespace mk {

PtyState new_pty_state() {
  PtyState s;
  s.sessions = std::make_shared<PtySessions>();
  s.generations = std::make_shared<PtyGenerations>();
  s.resize_times = std::make_shared<PtyResizeTimes>();
  return s;
}

}  // namespace mk
