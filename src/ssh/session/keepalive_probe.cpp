#include "ssh/session/keepalive_probe.hpp"

namespace mk {

bool KeepaliveProbe::quiet_keepalive(Wire& w) {
  uint64_t before = w.packets_in();
  w.keepalive();
  return w.packets_in() == before;
}

// After one keepalive call libssh's slot holds a pending request or nothing (the call never
// leaves a collected-but-unclaimed reply behind). A second call that takes in no packet then
// leaves a probe pending: the earlier one, or a new one it sent.
void KeepaliveProbe::settle(Wire& w) {
  w.keepalive();
  if (quiet_keepalive(w)) state_ = State::Pending;
}

void KeepaliveProbe::probe(Wire& w) {
  switch (state_) {
    case State::Idle:
      state_ = quiet_keepalive(w) ? State::Pending : State::Unsure;
      break;
    case State::Unsure:
      settle(w);
      break;
    case State::Pending:
      break;  // still unanswered: the liveness rules count it as missed
  }
}

void KeepaliveProbe::step(Wire& w, bool others_wait) {
  if (state_ == State::Unsure && others_wait) settle(w);
  if (state_ == State::Pending && w.collect()) state_ = State::Idle;
}

}  // namespace mk
