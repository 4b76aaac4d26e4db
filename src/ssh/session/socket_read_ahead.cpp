#include "ssh/session/socket_read_ahead.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace mk {

struct ReadAhead::State {
  int fd;
  std::vector<char> buf = std::vector<char>(kSize);
  size_t begin = 0, end = 0;  // what libssh has not taken yet
};

namespace {

using RecvFn = ssize_t (*)(int, void*, size_t, int);
using PollFn = int (*)(pollfd*, nfds_t, int);

std::atomic<bool> enabled{true};
thread_local ReadAhead::State* current = nullptr;

// The definition ours hides (the C library's, or a sanitizer's wrapper), looked up on first use:
// a call may come before main.
template <class Fn>
Fn next(std::atomic<Fn>& cached, const char* name) {
  Fn f = cached.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    cached.store(f, std::memory_order_release);
  }
  return f;
}

std::atomic<RecvFn> next_recv{nullptr};
std::atomic<PollFn> next_poll{nullptr};

ssize_t real_recv(int fd, void* out, size_t len, int flags) {
  return next(next_recv, "recv")(fd, out, len, flags);
}

int real_poll(pollfd* fds, nfds_t n, int timeout) {
  return next(next_poll, "poll")(fds, n, timeout);
}

}  // namespace

ReadAhead::ReadAhead(int fd) {
  if (!active() || !enabled.load(std::memory_order_relaxed)) return;
  state_ = std::make_unique<State>();
  state_->fd = fd;
  current = state_.get();
}

ReadAhead::~ReadAhead() {
  if (state_ && current == state_.get()) current = nullptr;
}

bool ReadAhead::pending() const {
  return state_ && state_->begin != state_->end;
}

bool ReadAhead::active() {
  // libssh's imports bind to the first definition in the process's global search order, the
  // same one this look-up finds.
  return ::dlsym(RTLD_DEFAULT, "recv") == reinterpret_cast<void*>(&::recv) &&
         ::dlsym(RTLD_DEFAULT, "poll") == reinterpret_cast<void*>(&::poll);
}

void ReadAhead::set_enabled(bool on) {
  enabled.store(on, std::memory_order_relaxed);
}

}  // namespace mk

// The process's recv and poll. Defined in the executable, they come first in the dynamic
// linker's search, so every library's calls arrive here; all but the owner thread's reads of its
// own socket go straight on to the definitions they would have reached.
extern "C" ssize_t recv(int fd, void* out, size_t len, int flags) {
  mk::ReadAhead::State* s = mk::current;
  if (!s || fd != s->fd || flags != 0) return mk::real_recv(fd, out, len, flags);
  if (s->begin == s->end) {
    ssize_t n = mk::real_recv(fd, s->buf.data(), s->buf.size(), 0);
    if (n <= 0) return n;  // end of stream or the error, errno as it was set
    s->begin = 0;
    s->end = static_cast<size_t>(n);
  }
  size_t k = std::min(len, s->end - s->begin);
  std::memcpy(out, s->buf.data() + s->begin, k);
  s->begin += k;
  return static_cast<ssize_t>(k);
}

// The C library's declaration marks `fds` write-only, though every poll reads the requests in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
  mk::ReadAhead::State* s = mk::current;
  if (!s || s->begin == s->end) return mk::real_poll(fds, n, timeout);
  nfds_t sock = n;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].fd == s->fd && (fds[i].events & POLLIN)) sock = i;
  }
  if (sock == n) return mk::real_poll(fds, n, timeout);
  // The socket is readable now. libssh's read of it asks nothing more and is answered without
  // the kernel; anything else (the socket's writability while libssh has packets to send, the
  // wake-up, a forward's socket) is asked without waiting, so an outgoing packet never waits
  // behind the bytes read ahead.
  if (n == 1 && !(fds[0].events & POLLOUT)) {
    fds[0].revents = POLLIN;
    return 1;
  }
  int ready = mk::real_poll(fds, n, 0);
  if (ready < 0) {
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;
    ready = 0;
  }
  if (!(fds[sock].revents)) ++ready;
  fds[sock].revents |= POLLIN;
  return ready;
}
#pragma GCC diagnostic pop
