#include "pty/pty_thread.hpp"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace mk {

namespace {

// Reads per wake-up before input gets its turn again, so a flood of output cannot hold back a
// keystroke such as Ctrl+C.
constexpr int kReadsPerRound = 64;

enum class Step { More, End, Stale };

Step read_output(PtyDevice& dev, TerminalOutput& out) {
  std::array<char, kReadSize> buf;
  for (int i = 0; i < kReadsPerRound; ++i) {
    ssize_t n = ::read(dev.master(), buf.data(), buf.size());
    if (n > 0) {
      if (!out.feed(std::string_view(buf.data(), static_cast<size_t>(n)))) return Step::Stale;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Step::More;
    return Step::End;  // 0, or EIO once no program holds the terminal side any more
  }
  return Step::More;
}

// Whether the page has room for more of the terminal's output, asked after each turn of reads.
// When it comes later, it wakes the thread.
class Room {
 public:
  void ask(TerminalOutput& out, const std::shared_ptr<PtyDevice>& dev) {
    auto wait = std::make_shared<Wait>();
    out.when_room([wait, weak = std::weak_ptr<PtyDevice>(dev)] {
      wait->ready = true;
      if (!wait->armed) return;  // answered at once, on this thread
      if (auto d = weak.lock()) d->wake();
    });
    wait->armed = true;
    wait_ = std::move(wait);
  }
  bool ready() const { return !wait_ || wait_->ready; }

 private:
  struct Wait {
    std::atomic<bool> ready{false};
    std::atomic<bool> armed{false};
  };
  std::shared_ptr<Wait> wait_;
};

void run(const std::shared_ptr<PtyDevice>& dev, TerminalOutput& out) {
  // Signals go to other threads; nothing here is interrupted.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);

  Room room;
  Step step = Step::More;
  while (step == Step::More) {
    // While the page is behind, output waits in the terminal (the programs writing to it then
    // wait too); input is still written.
    const bool reading = room.ready();
    const bool writing = dev->has_input();
    std::array<pollfd, 2> fds{};
    fds[0] = {reading || writing ? dev->master() : -1,
              static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0};
    fds[1] = {dev->wake_fd(), POLLIN, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      step = Step::End;
      break;
    }
    if ((fds[1].revents & POLLIN) && dev->take_wake()) break;  // closed by close_pty
    if (writing && (fds[0].revents & (POLLOUT | POLLHUP | POLLERR))) dev->flush_input();
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      step = read_output(*dev, out);
      if (step == Step::More) room.ask(out, dev);
    }
  }
  dev->ended();
  if (step != Step::Stale) out.close(Json(nullptr));
}

}  // namespace

void start_pty_thread(std::shared_ptr<PtyDevice> device, TerminalOutput output) {
  std::thread([dev = std::move(device), out = std::move(output)]() mutable {
    run(dev, out);
  }).detach();
}

}  // namespace mk
