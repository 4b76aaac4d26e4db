/*
 * Relays each accepted loopback connection to the target port through two one-way pipes, each run
 * by a reader thread and a writer thread. The constructor binds a system-chosen loopback port and
 * starts the accept loop. Each accepted client gets a fresh connection to the target, one Link
 * shared by both directions, and one Pipe per direction. The reader queues received chunks stamped
 * with their due time and blocks while the Pipe is at its bound; the writer pops them, waits for
 * the due time and the rate, and sends. The destructor shuts every socket down and joins all
 * threads before closing descriptors.
 */
#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <string>

namespace mk::test {

namespace {

using Clock = std::chrono::steady_clock;

// One direction: a reader fills the queue (waiting while it is full), a writer empties it at
// the link's pace.
struct Pipe {
  // A chunk as read, with the time it may be written; an empty one tells the writer the stream
  // ended, and the writer then half-closes its socket.
  struct Piece {
    Clock::time_point due;
    std::string bytes;  // empty: the end of the stream
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Piece> q;
  // queued counts the bytes of the pieces in q. The reader only waits for queued to drop below
  // bound, so one read can push it past bound by up to 16384 bytes.
  size_t queued = 0;
  size_t bound = 0;
  // The writer sets gone when it stops early, so a reader waiting for room returns instead of
  // blocking for ever.
  bool gone = false;
};

void read_side(int from, std::shared_ptr<Pipe> p, std::chrono::milliseconds delay) {
  std::string buf(16384, '\0');
  for (;;) {
    // Both 0 and an error end this direction. The end marker is queued without waiting for room,
    // so the writer sees it even when the queue is full.
    ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
    std::unique_lock l(p->mu);
    if (n <= 0) {
      p->q.push_back({Clock::now() + delay, {}});
      p->cv.notify_all();
      return;
    }
    p->cv.wait(l, [&] { return p->gone || p->queued < p->bound; });
    if (p->gone) return;
    // The due time is stamped at read time, so a writer that lags behind finds it already past; a
    // 100 ms delay then shifts each piece by 100 ms without adding up across pieces.
    p->q.push_back({Clock::now() + delay, buf.substr(0, static_cast<size_t>(n))});
    p->queued += static_cast<size_t>(n);
    p->cv.notify_all();
  }
}

void write_side(int to, std::shared_ptr<Pipe> p, std::uint64_t rate,
                std::shared_ptr<TcpRelay::Link> link) {
  // When the link is free again: an idle link saves no time for later.
  Clock::time_point free_at = Clock::now();
  for (;;) {
    Pipe::Piece piece;
    {
      std::unique_lock l(p->mu);
      p->cv.wait(l, [&] { return p->gone || !p->q.empty(); });
      if (p->gone) return;
      piece = std::move(p->q.front());
      p->q.pop_front();
      p->queued -= piece.bytes.size();
      p->cv.notify_all();
    }
    std::this_thread::sleep_until(piece.due);
    // A silent link holds every piece; the reader's bound then stops it reading.
    while (link->silent && !link->closing)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached only when closing was set while the link was silent. The piece is dropped and the
    // pipe marked gone, which frees the reader.
    if (link->silent) {
      std::lock_guard l(p->mu);
      p->gone = true;
      p->cv.notify_all();
      return;
    }
    if (piece.bytes.empty()) {
      ::shutdown(to, SHUT_WR);
      return;
    }
    std::string_view rest = piece.bytes;
    while (!rest.empty()) {
      size_t n = rest.size();
      if (rate) {
        // Small pieces, each sent once the link has had time for it.
        n = std::min<size_t>(n, std::max<std::uint64_t>(512, rate / 32));
        free_at = std::max(free_at, Clock::now()) +
                  std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(double(n) / double(rate)));
        std::this_thread::sleep_until(free_at);
      }
      // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. A failed or zero send ends this
      // direction and releases the reader.
      ssize_t w = ::send(to, rest.data(), n, MSG_NOSIGNAL);
      if (w <= 0) {
        std::lock_guard l(p->mu);
        p->gone = true;
        p->cv.notify_all();
        return;
      }
      // A partial send leaves the rest for the next slice, which reserves link time of its own.
      rest.remove_prefix(static_cast<size_t>(w));
    }
  }
}

// Answers -1 when the target refuses. TCP_NODELAY stops small relayed pieces from being held back
// by Nagle's algorithm.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// Port 0 from the zeroed address lets the system pick a free port, which getsockname reads back.
// If any step fails, fd_ stays -1, so listening() is false and no thread starts.
TcpRelay::TcpRelay(std::uint16_t target_port, RelayOptions options)
    : target_(target_port), options_(options) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// stopping_ is set under mu_ before the sockets are shut, so a connection accepted afterwards is
// closed rather than given threads. closing lets writers held by silence() leave their wait.
// Shutting the listening socket ends the blocked accept4, so the acceptor can be joined.
TcpRelay::~TcpRelay() {
  {
    std::lock_guard l(mu_);
    stopping_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& link : links_) link->closing = true;
  }
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : threads_) t.join();
  for (int fd : fds_) ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

// Only links already in links_ are marked. Each writer reads the flag after a piece falls due, so
// a piece already being sent still finishes.
void TcpRelay::silence() {
  std::lock_guard l(mu_);
  for (auto& link : links_) link->silent = true;
}

void TcpRelay::accept_loop() {
  for (;;) {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int server = connect_to(target_);
    std::lock_guard l(mu_);
    // A failed connect to the target closes the client and keeps accepting. A stop seen here
    // closes both sockets and ends the loop.
    if (stopping_ || server < 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      if (stopping_) return;
      continue;
    }
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds_.push_back(client);
    fds_.push_back(server);
    // What one direction may hold: a second of a slow link, else plenty for the delay.
    const size_t bound = options_.bytes_per_second
                             ? std::max<std::uint64_t>(64 * 1024, options_.bytes_per_second)
                             : size_t{16} << 20;
    auto link = std::make_shared<Link>();
    links_.push_back(link);
    // Both directions share one Link, so silence() and closing act on the whole connection, while
    // each direction gets its own Pipe.
    for (auto [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
      auto pipe = std::make_shared<Pipe>();
      pipe->bound = bound;
      threads_.emplace_back(read_side, from, pipe, options_.delay);
      threads_.emplace_back(write_side, to, pipe, options_.bytes_per_second, link);
    }
  }
}

}  // namespace mk::test
