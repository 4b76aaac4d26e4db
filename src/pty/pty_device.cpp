/*
 * Keeps one terminal master's input queue: callers append under mu_ and signal the terminal thread
 * through an eventfd, and that thread writes the queue to the master as far as the master takes
 * it. Only a write into an empty queue signals, because a queue with bytes left is already being
 * polled for writability. hang_up, a failed flush and ended all empty the queue, and hung_up_ or
 * failure_ then makes every later write fail.
 */
#include "pty/pty_device.hpp"

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "lib/os_error.hpp"

namespace mk {

Result<std::shared_ptr<PtyDevice>> PtyDevice::make(UniqueFd master) {
  // Non-blocking, so take_wake's read returns at once when nothing was signalled.
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return err(os_error_text(errno));
  return std::shared_ptr<PtyDevice>(new PtyDevice(std::move(master), std::move(wake)));
}

Status PtyDevice::resize(uint16_t cols, uint16_t rows) {
  struct winsize ws {};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return err(os_error_text(errno));
  return {};
}

Status PtyDevice::write(std::string_view bytes) {
  bool was_empty = false;
  {
    std::lock_guard l(mu_);
    if (!failure_.empty()) return err(failure_);
    if (hung_up_) return err(os_error_text(EIO));
    if (bytes.empty()) return {};
    was_empty = input_at_ == input_.size();
    // Resetting an exhausted buffer keeps already written bytes from piling up in front of new
    // ones.
    if (was_empty) {
      input_.clear();
      input_at_ = 0;
    }
    input_.append(bytes);
  }
  if (was_empty) wake();
  return {};
}

pid_t PtyDevice::foreground_group() const {
  pid_t g = ::tcgetpgrp(master_.get());
  // tcgetpgrp gives -1 on failure, which becomes 0 here.
  return g > 0 ? g : 0;
}

void PtyDevice::hang_up() {
  {
    std::lock_guard l(mu_);
    hung_up_ = true;
    input_.clear();
    input_.shrink_to_fit();
    input_at_ = 0;
  }
  wake();
}

void PtyDevice::wake() const {
  uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

bool PtyDevice::take_wake() {
  uint64_t n = 0;
  (void)!::read(wake_.get(), &n, sizeof n);
  std::lock_guard l(mu_);
  return hung_up_;
}

bool PtyDevice::has_input() const {
  std::lock_guard l(mu_);
  return input_at_ < input_.size();
}

void PtyDevice::flush_input() {
  std::lock_guard l(mu_);
  while (input_at_ < input_.size()) {
    ssize_t n = ::write(master_.get(), input_.data() + input_at_, input_.size() - input_at_);
    if (n > 0) {
      input_at_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The master is full: the rest stays queued until poll reports it writable again.
    if (n < 0 && errno == EAGAIN) return;
    failure_ = os_error_text(n < 0 ? errno : EIO);
    break;
  }
  input_.clear();
  input_at_ = 0;
  // A large paste leaves a large buffer behind; give it back.
  if (input_.capacity() > (1u << 16)) input_.shrink_to_fit();
}

void PtyDevice::ended() {
  std::lock_guard l(mu_);
  if (failure_.empty()) failure_ = os_error_text(EIO);
  input_.clear();
  input_at_ = 0;
}

}  // namespace mk
