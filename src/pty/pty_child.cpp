#include "pty/pty_child.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include "pty/pidfd.hpp"

#include <system_error>
#include <thread>

#include "lib/os_error.hpp"

namespace mk {

namespace {

// Blocks until the process behind `pidfd` has exited and reaps it.
void reap_blocking(const UniqueFd& pidfd) {
  siginfo_t info{};
  while (::waitid(P_PIDFD, pidfd.get(), &info, WEXITED) != 0 && errno == EINTR) {
  }
}

}  // namespace

PtyChild::~PtyChild() {
  if (reaped_ || !c_.pidfd) return;
  auto reap = [fd = std::move(c_.pidfd)] { reap_blocking(fd); };
  try {
    std::thread(std::move(reap)).detach();
  } catch (const std::system_error&) {
    // No thread to wait in: the process stays a zombie until this one ends.
  }
}

bool PtyChild::reap_within(std::chrono::milliseconds limit, std::optional<std::string>& error) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PIDFD, c_.pidfd.get(), &info, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      error = os_error_text(errno);
      return false;
    }
    if (info.si_pid != 0) return reaped_ = true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The pidfd turns readable when the process exits.
    pollfd p{c_.pidfd.get(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

PtyChild::Ending PtyChild::end(pid_t foreground) {
  Ending out;
  if (reaped_ || !c_.pidfd) return out;
  // The shell leads its own session and process group; it is not reaped yet, so the group id
  // cannot have been reused.
  ::kill(-c_.pid, SIGHUP);
  if (foreground > 0 && foreground != c_.pid) ::kill(-foreground, SIGHUP);
  if (reap_within(kHangUpWait, out.wait_error) || out.wait_error) return out;
  if (::pidfd_send_signal(c_.pidfd.get(), SIGKILL, nullptr, 0) != 0) {
    out.kill_error = os_error_text(errno);
  }
  reap_within(kKillWait, out.wait_error);
  return out;
}

}  // namespace mk
