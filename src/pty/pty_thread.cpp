#include "pty/pty_thread.hpp"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace mk {

namespace {

// Reads per wake-up before input gets its turn again, so a flood of output cannot hold back a
// keystroke such as Ctrl+C.
constexpr int kReadsPerRound = 64;

enum class Step { More, End, Stale };

Step read_output(PtyDevice& dev, PtyOutput& out) {
  std::array<char, kReadSize> buf;
  for (int i = 0; i < kReadsPerRound; ++i) {
    ssize_t n = ::read(dev.master(), buf.data(), buf.size());
    if (n > 0) {
      if (!out.bytes(std::string_view(buf.data(), static_cast<size_t>(n)))) return Step::Stale;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Step::More;
    return Step::End;  // 0, or EIO once no program holds the terminal side any more
  }
  return Step::More;
}

void run(const std::shared_ptr<PtyDevice>& dev, PtyOutput& out) {
  // Signals go to other threads; nothing here is interrupted.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);

  Step step = Step::More;
  while (step == Step::More) {
    std::array<pollfd, 2> fds{};
    fds[0] = {dev->master(), static_cast<short>(POLLIN | (dev->has_input() ? POLLOUT : 0)), 0};
    fds[1] = {dev->wake_fd(), POLLIN, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      step = Step::End;
      break;
    }
    if ((fds[1].revents & POLLIN) && dev->take_wake()) break;  // closed by close_pty
    if (fds[0].revents & POLLOUT) dev->flush_input();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) step = read_output(*dev, out);
  }
  dev->ended();
  if (step != Step::Stale) out.closed();
}

}  // namespace

void start_pty_thread(std::shared_ptr<PtyDevice> device, PtyOutput output) {
  std::thread([dev = std::move(device), out = std::move(output)]() mutable {
    run(dev, out);
  }).detach();
}

}  // namespace mk
