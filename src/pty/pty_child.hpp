#pragma once
// The shell process of one local terminal. It is reaped exactly once: by end(), or in the
// background when the handle is released without it, so no zombie remains either way.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "pty/pty_spawn.hpp"

namespace mk {

class PtyChild {
 public:
  explicit PtyChild(StartedChild c) : c_(std::move(c)) {}
  PtyChild(PtyChild&&) noexcept = default;
  PtyChild& operator=(PtyChild&&) = delete;
  PtyChild(const PtyChild&) = delete;
  // Reaps in the background unless end() did; sends no signal.
  ~PtyChild();

  pid_t pid() const { return c_.pid; }

  struct Ending {
    std::optional<std::string> kill_error;  // SIGKILL could not be sent
    std::optional<std::string> wait_error;  // waiting for the exit failed
  };
  // Ends the process without ever waiting long: SIGHUP to its process group and to the
  // terminal's foreground group `foreground` (when another one), a bounded wait, then SIGKILL
  // when it still runs and a second bounded wait. A process that has not exited by then is
  // reaped in the background.
  Ending end(pid_t foreground);

  static constexpr std::chrono::milliseconds kHangUpWait{500};
  static constexpr std::chrono::milliseconds kKillWait{500};

 private:
  // True once the process has exited and been reaped; sets `error` when waiting failed.
  bool reap_within(std::chrono::milliseconds limit, std::optional<std::string>& error);

  StartedChild c_;
  bool reaped_ = false;
};

}  // namespace mk
