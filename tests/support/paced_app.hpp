#pragma once
// A headless app whose terminal output room a test opens and closes, like a page that falls
// behind and catches up (open at the start).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "lib/change_signal.hpp"
#include "support/headless_app.hpp"

namespace mk::test {

class PacedApp : public HeadlessApp {
 public:
  void set_room(bool open) {
    {
      std::lock_guard l(mu_);
      open_ = open;
    }
    changed_.notify();
  }
  void when_output_room(const std::string& name, std::function<void()> then) override {
    const uint64_t seen = changed_.count();
    {
      std::lock_guard l(mu_);
      if (open_) return then();
    }
    changed_.when_changed(seen, [this, name, then = std::move(then)]() mutable {
      when_output_room(name, std::move(then));
    });
  }

 private:
  std::mutex mu_;
  bool open_ = true;
  ChangeSignal changed_;
};

}  // namespace mk::test
