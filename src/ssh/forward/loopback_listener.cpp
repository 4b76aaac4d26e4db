#include "ssh/forward/loopback_listener.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/mailbox.hpp"
#include "lib/os_error.hpp"
#include "lib/runtime.hpp"

namespace mk {

class LoopbackListener {
 public:
  explicit LoopbackListener(asio::any_io_executor ex)
      : strand_(asio::make_strand(ex)), acceptor_(strand_), backoff_(strand_) {}

  asio::strand<asio::any_io_executor> strand_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer backoff_;
  uint16_t port_ = 0;     // set once when bound
  bool stopped_ = false;  // strand only
  // Closed when the accept loop has ended.
  std::shared_ptr<Mailbox<int>> ended_ = Mailbox<int>::make();
};

namespace {

std::string error_text(const std::error_code& ec) {
  if (ec.category() == asio::system_category()) return os_error_text(ec.value());
  return ec.message();
}

void request_stop(const std::shared_ptr<LoopbackListener>& l) {
  asio::post(l->strand_, [l] {
    l->stopped_ = true;
    std::error_code ignored;
    l->acceptor_.close(ignored);
    l->backoff_.cancel();
  });
}

// Stops the listener when the last copy of a handle lets go of it.
struct StopWhenDropped {
  explicit StopWhenDropped(std::shared_ptr<LoopbackListener> l) : listener(std::move(l)) {}
  StopWhenDropped(const StopWhenDropped&) = delete;
  StopWhenDropped& operator=(const StopWhenDropped&) = delete;
  ~StopWhenDropped() { request_stop(listener); }
  std::shared_ptr<LoopbackListener> listener;
};

// Waits for a connection and takes it with accept4, close-on-exec from its creation (Asio's
// accept does not set the flag). Each connection gets its own strand: its relay's two
// directions share it.
asio::awaitable<std::error_code> accept_one(LoopbackListener& l, OnAccepted& on_accepted) {
  auto [ec] = co_await l.acceptor_.async_wait(asio::socket_base::wait_read,
                                              asio::experimental::as_tuple(asio::use_awaitable));
  if (ec || l.stopped_) co_return ec;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  int fd = ::accept4(l.acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&from), &len,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // Taken by nobody after all (reset, or another wake-up): wait again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) co_return std::error_code{};
    co_return std::error_code(errno, asio::system_category());
  }
  asio::ip::tcp::socket socket(asio::make_strand(Runtime::get().executor()));
  std::error_code assigned;
  socket.assign(asio::ip::tcp::v4(), fd, assigned);
  if (assigned) {
    ::close(fd);
    co_return std::error_code{};
  }
  asio::ip::tcp::endpoint peer(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)),
                               ntohs(from.sin_port));
  on_accepted(std::move(socket), peer);
  co_return std::error_code{};
}

asio::awaitable<void> accept_loop(std::shared_ptr<LoopbackListener> l, OnAccepted on_accepted) {
  while (!l->stopped_) {
    std::error_code ec = co_await accept_one(*l, on_accepted);
    if (l->stopped_) break;
    if (!ec) continue;
    if (!transient_accept_error(ec)) break;
    l->backoff_.expires_after(kAcceptBackoff);
    (void)co_await l->backoff_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  std::error_code ignored;
  l->acceptor_.close(ignored);
  l->ended_->close();
}

asio::awaitable<void> wait_closed(std::shared_ptr<Mailbox<int>> box) {
  (void)co_await box->recv();
}

}  // namespace

bool transient_accept_error(const std::error_code& ec) {
  if (ec.category() != asio::system_category()) return false;
  switch (ec.value()) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case EINTR:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

Result<std::shared_ptr<LoopbackListener>> bind_loopback(uint16_t port) {
  auto l = std::make_shared<LoopbackListener>(Runtime::get().executor());
  asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  std::error_code ec;
  // Close-on-exec from its creation: a program started meanwhile must not hold the port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return err(os_error_text(errno));
  l->acceptor_.assign(at.protocol(), fd, ec);
  if (ec) ::close(fd);
  // Lets a port be bound again while connections it served are in TIME_WAIT; a port another
  // socket listens on is still refused.
  if (!ec) l->acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) l->acceptor_.bind(at, ec);
  if (!ec) l->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err(error_text(ec));
  l->port_ = l->acceptor_.local_endpoint(ec).port();
  return l;
}

LocalForwardHandle start_accepting(std::shared_ptr<LoopbackListener> listener,
                                   OnAccepted on_accepted) {
  asio::co_spawn(listener->strand_, accept_loop(listener, std::move(on_accepted)), asio::detached);
  auto stopper = std::make_shared<StopWhenDropped>(listener);
  LocalForwardHandle handle;
  handle.stop = [stopper] { request_stop(stopper->listener); };
  handle.wait = [box = listener->ended_] { return wait_closed(box); };
  return handle;
}

uint16_t bound_port(const LoopbackListener& listener) {
  return listener.port_;
}

}  // namespace mk
