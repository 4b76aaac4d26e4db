/*
 * Gives PtySession its resize, which records the time only when the size change succeeded, and its
 * close, which hangs the device up and ends the child on the blocking pool, logging any kill or
 * wait error.
 */
#include "pty/pty_session.hpp"

#include "lib/logging.hpp"
#include "lib/runtime.hpp"

namespace mk {

Status PtySession::resize_now(uint16_t cols, uint16_t rows) {
  Status resized = master_->resize(cols, rows);
  if (resized) {
    if (auto times = resize_times_->lock()) (**times)[id_] = std::chrono::steady_clock::now();
  }
  return resized;
}

asio::awaitable<void> PtySession::close() {
  pid_t foreground = master_->foreground_group();
  master_->hang_up();
  // A named job (see run_blocking in lib/runtime.hpp).
  auto job = [this, foreground] { return child_.end(foreground); };
  PtyChild::Ending ending = co_await run_blocking(std::move(job));
  // A failed kill is only logged at Debug, as the child may have exited already.
  if (ending.kill_error) {
    log::event(log::Level::Debug, kPtyLogTarget,
               {log::msg("child kill (may already be dead)"), log::display("command", "close_pty"),
                log::display("id", id_), log::display("kill_error", *ending.kill_error)});
  }
  if (ending.wait_error) {
    log::event(log::Level::Warn, kPtyLogTarget,
               {log::msg("child wait"), log::display("command", "close_pty"),
                log::display("id", id_), log::display("error", *ending.wait_error)});
  }
}

}  // namespace mk
