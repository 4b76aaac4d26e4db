#pragma once
// What a session carries: each forward on it and each command running on it holds one use.
// A session of the app closes when its last use ends (its idle action); and once any session
// starts closing it hands out no more uses, so nothing new starts on it.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace mk {

// One use of a session; it ends when the last copy goes.
using SessionUse = std::shared_ptr<void>;

class SessionUses : public std::enable_shared_from_this<SessionUses> {
 public:
  // A new use; none once the session is closing.
  SessionUse enter();
  // The session is closing: no use is handed out from now on.
  void close();
  bool closed();
  // Closes when no use is held; false when a use is held or it was closing already.
  bool close_if_idle();
  // `idle` runs whenever the last use ends while the session is not closing, on the thread that
  // ended it and with no lock of this object held.
  void when_idle(std::function<void()> idle);

 private:
  struct Use;  // ends its use when destroyed
  void leave();

  std::mutex mu_;
  size_t count_ = 0;
  bool closed_ = false;
  std::function<void()> idle_;
};

}  // namespace mk
