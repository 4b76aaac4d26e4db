#pragma once
// Work that must end at once when its session closes (a running SFTP command), instead of
// making the close wait for it: closing a session runs every hook before it takes op_lock.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace mk {

class CloseHooks {
 public:
  // Registers `hook`; once the session is closing it runs at once instead. The ticket is for
  // remove().
  uint64_t add(std::function<void()> hook) {
    {
      std::lock_guard l(mu_);
      if (!closing_) {
        hooks_.emplace(++last_, std::move(hook));
        return last_;
      }
    }
    hook();
    return 0;
  }
  void remove(uint64_t ticket) {
    std::lock_guard l(mu_);
    hooks_.erase(ticket);
  }
  // Runs every registered hook once (outside the lock); later additions run at once.
  void fire() {
    std::map<uint64_t, std::function<void()>> run;
    {
      std::lock_guard l(mu_);
      closing_ = true;
      run.swap(hooks_);
    }
    for (auto& [ticket, hook] : run) hook();
  }

 private:
  std::mutex mu_;
  bool closing_ = false;
  uint64_t last_ = 0;
  std::map<uint64_t, std::function<void()>> hooks_;
};

}  // namespace mk
