/*
 * Loopback TCP helpers: a listener with one acceptor thread that starts a worker per connection,
 * acting in one of four modes, and a client whose reads and writes poll against a deadline. The
 * server keeps every accepted socket and worker under a mutex, so its destructor can shut the
 * sockets down to wake blocked workers and join them. Each socket uses MSG_NOSIGNAL sends, so a
 * closed peer gives an error instead of SIGPIPE.
 */
#include "support/tcp_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mk::test {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

int listen_on(std::uint16_t port, std::uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  socklen_t len = sizeof a;
  // getsockname reads back the port the kernel picked when `port` is 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 512) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // duration_cast truncates, so less than 1 ms left counts as expired.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // Also true on POLLHUP or POLLERR, so the caller's recv or send then sees the end or error.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::uint16_t free_port() {
  std::uint16_t port = 0;
  // The port is free only at this moment; another process may bind it before the caller does.
  // Returns 0 when listening fails.
  int fd = listen_on(0, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool can_listen(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // As a server would bind: connections still open on the port do not stop it, a listener does.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

TcpServer::TcpServer(Mode mode, std::uint16_t port, std::uint64_t source_bytes)
    : mode_(mode), source_bytes_(source_bytes) {
  fd_ = listen_on(port, &port_);
  if (fd_ < 0) return;
  acceptor_ = std::thread([this] {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // stopping_ is checked after accept returns, so a connection accepted during shutdown is
      // closed instead of served.
      if (stopping_) {
        if (c >= 0) ::close(c);
        return;
      }
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ++accepted_;
      // The fd and its worker are recorded under the lock together so the destructor sees both.
      std::lock_guard l(mu_);
      client_fds_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
  });
}

TcpServer::~TcpServer() {
  // Set before the shutdown so the woken acceptor and Hold workers exit their loops.
  stopping_ = true;
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the blocked accept
    if (acceptor_.joinable()) acceptor_.join();
    ::close(fd_);
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard l(mu_);
    // Shutting down each client socket makes workers blocked in recv or send return, so the joins
    // below finish.
    for (int c : client_fds_) ::shutdown(c, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  // Fds are closed only after every worker has joined, so no worker uses a closed or reused
  // descriptor.
  for (int c : client_fds_) ::close(c);
}

void TcpServer::serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<char> buf(64 * 1024);
  switch (mode_) {
    case Mode::Echo:
      for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !write_all(fd, buf.data(), static_cast<std::size_t>(n))) break;
      }
      ::shutdown(fd, SHUT_WR);
      break;
    case Mode::ReplyAfterEof: {
      std::uint64_t total = 0;
      for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
      }
      // Example: a client that sent 12 bytes and then shut down its write side gets "got 12".
      std::string reply = "got " + std::to_string(total);
      write_all(fd, reply.data(), reply.size());
      ::shutdown(fd, SHUT_WR);
      break;
    }
    case Mode::Source: {
      std::uint64_t sent = 0;
      while (sent < source_bytes_) {
        // Chunks of at most 64 KiB: 100000 bytes go out as 65536 then 34464.
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), source_bytes_ - sent));
        // The pattern uses the absolute offset, so the stream continues seamlessly across chunks.
        for (std::size_t i = 0; i < n; ++i) buf[i] = source_byte(sent + i);
        if (!write_all(fd, buf.data(), n)) break;
        sent += n;
        sent_ += n;
      }
      ::shutdown(fd, SHUT_WR);
      break;
    }
    case Mode::Hold:
      while (!stopping_) {
        // With no requested events, poll reports only hang-up or error; the 50 ms timeout lets
        // stopping_ be noticed.
        pollfd p{fd, 0, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLHUP | POLLERR))) break;
      }
      break;
  }
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::connect(std::uint16_t port) {
  // Connecting again drops any earlier connection.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool TcpClient::send_all(std::string_view bytes, Ms limit) {
  auto deadline = Clock::now() + limit;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    if (!wait_for(fd_, POLLOUT, deadline)) return false;
    // One deadline covers the whole send; each send waits for POLLOUT first, and EAGAIN only loops
    // back to waiting.
    ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void TcpClient::shutdown_write() {
  ::shutdown(fd_, SHUT_WR);
}

std::string TcpClient::recv_exact(std::size_t n, Ms limit) {
  auto deadline = Clock::now() + limit;
  std::string out;
  std::vector<char> buf(64 * 1024);
  while (out.size() < n) {
    if (!wait_for(fd_, POLLIN, deadline)) break;
    // Each read is capped at the bytes still wanted, so nothing beyond `n` is consumed.
    ssize_t r = ::recv(fd_, buf.data(), std::min(buf.size(), n - out.size()), MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(r));
  }
  return out;
}

std::string TcpClient::recv_to_end(Ms limit, bool* ended) {
  auto deadline = Clock::now() + limit;
  std::string out;
  std::vector<char> buf(64 * 1024);
  if (ended) *ended = false;
  for (;;) {
    if (!wait_for(fd_, POLLIN, deadline)) return out;
    ssize_t r = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of stream and any read error alike count as ended; only a timeout leaves `ended` false.
    if (r <= 0) {
      if (ended) *ended = true;
      return out;
    }
    out.append(buf.data(), static_cast<std::size_t>(r));
  }
}

std::uint64_t TcpClient::discard_to_end(Ms idle) {
  std::vector<char> buf(256 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    // The idle limit restarts after every chunk, so a steady stream has no overall time limit.
    if (!wait_for(fd_, POLLIN, Clock::now() + idle)) return total;
    ssize_t r = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return total;
    total += static_cast<std::uint64_t>(r);
  }
}

bool TcpClient::ends_without_data(Ms limit) {
  bool ended = false;
  std::string got = recv_to_end(limit, &ended);
  return ended && got.empty();
}

std::string TcpClient::echo(const std::string& bytes, Ms limit) {
  // Sending on its own thread lets the reply be read while sending; otherwise a large payload
  // could fill both socket buffers and block each side. A failed send just shortens the result.
  std::thread sender([this, &bytes, limit] { send_all(bytes, limit); });
  std::string got = recv_exact(bytes.size(), limit);
  sender.join();
  return got;
}

}  // namespace mk::test
