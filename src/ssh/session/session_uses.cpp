/*
 * Counts a session's uses under one mutex: enter hands out a Use whose destructor calls leave, and
 * once closed_ is set no further use is handed out.
 */
#include "ssh/session/session_uses.hpp"

namespace mk {

struct SessionUses::Use {
  explicit Use(std::shared_ptr<SessionUses> u) : uses(std::move(u)) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() { uses->leave(); }
  std::shared_ptr<SessionUses> uses;
};

SessionUse SessionUses::enter() {
  std::lock_guard l(mu_);
  if (closed_) return nullptr;
  ++count_;
  return std::make_shared<Use>(shared_from_this());
}

void SessionUses::close() {
  std::lock_guard l(mu_);
  closed_ = true;
}

bool SessionUses::closed() {
  std::lock_guard l(mu_);
  return closed_;
}

bool SessionUses::close_if_idle() {
  std::lock_guard l(mu_);
  if (count_ != 0 || closed_) return false;
  closed_ = true;
  return true;
}

void SessionUses::when_idle(std::function<void()> idle) {
  std::lock_guard l(mu_);
  idle_ = std::move(idle);
}

void SessionUses::leave() {
  std::function<void()> idle;
  {
    std::lock_guard l(mu_);
    // The idle action is copied under the lock and run after it is released, so the action may
    // itself call close_if_idle without deadlocking on mu_.
    if (--count_ == 0 && !closed_) idle = idle_;
  }
  if (idle) idle();
}

}  // namespace mk
