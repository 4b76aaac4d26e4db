/*
 * Opens a TCP connection to a host and port and hands back the raw descriptor. tcp_connect runs
 * the blocking getaddrinfo lookup on the pool through run_blocking and turns the IPv4 and IPv6
 * results into Asio endpoints. connect_first then tries those endpoints in resolver order on the
 * current executor, keeping only the text of the latest failure. The winning socket gets
 * TCP_NODELAY and is released from Asio, so the caller owns the descriptor.
 */
#include "ssh/session/tcp_connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "lib/os_error.hpp"
#include "lib/runtime.hpp"

namespace mk {

namespace {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

Result<Endpoints> resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  // The port is passed as a decimal service string. For example, 22 becomes "22", which
  // getaddrinfo sets in every returned address.
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // EAI_SYSTEM means the failure is in errno rather than in the resolver code, so the OS text is
    // used instead of gai_strerror.
    if (rc == EAI_SYSTEM) return err(os_error_text(errno));
    return err(gai_strerror(rc));
  }
  Endpoints out;
  // Only AF_INET and AF_INET6 results become endpoints; other families are skipped, so the list
  // may end up empty.
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      // s_addr is in network byte order, while address_v4 takes a host-order integer, hence ntohl.
      out.emplace_back(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)), port);
    } else if (a->ai_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      asio::ip::address_v6::bytes_type b;
      std::copy(std::begin(sin6->sin6_addr.s6_addr), std::end(sin6->sin6_addr.s6_addr), b.begin());
      // The scope id is kept so that link-local IPv6 addresses stay connectable.
      out.emplace_back(asio::ip::address_v6(b, sin6->sin6_scope_id), port);
    }
  }
  // The list is freed only after every address has been copied into endpoints.
  freeaddrinfo(list);
  return out;
}

}  // namespace

asio::awaitable<Result<asio::ip::tcp::socket>> connect_first(
    const std::vector<asio::ip::tcp::endpoint>& endpoints) {
  auto ex = co_await asio::this_coro::executor;
  std::string last = "could not resolve to any address";
  for (const auto& ep : endpoints) {
    asio::ip::tcp::socket sock(ex);
    // The descriptor is created here with SOCK_CLOEXEC and then handed to Asio, instead of letting
    // Asio open it.
    int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    std::error_code ec;
    if (fd < 0) {
      last = os_error_text(errno);
      continue;
    }
    sock.assign(ep.protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      last = os_error_text(ec.value());
      continue;
    }
    co_await sock.async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // The failed socket is closed when it leaves scope at the end of this iteration, and the
      // loop moves to the next endpoint.
      last = os_error_text(ec.value());
      continue;
    }
    co_return std::move(sock);
  }
  co_return err(last);
}

asio::awaitable<Result<int>> tcp_connect(const std::string& host, uint16_t port) {
  // Result has no empty state, so the pool job hands it over inside an optional.
  // The job captures by reference, as this frame outlives the wait (GCC 12 temporaries:
  // lib/runtime.hpp).
  auto job = [&host, port] { return std::optional<Result<Endpoints>>(resolve(host, port)); };
  // The pool job's optional is unwrapped at once, because the job always fills it.
  Result<Endpoints> eps = std::move(*co_await run_blocking(std::move(job)));
  if (!eps) co_return failure_of(eps);
  // Without this check, connect_first would report its default text anyway. Checking here skips
  // creating any socket.
  if (eps->empty()) co_return err("could not resolve to any address");
  Result<asio::ip::tcp::socket> sock = co_await connect_first(*eps);
  if (!sock) co_return failure_of(sock);
  std::error_code ec;
  sock->set_option(asio::ip::tcp::no_delay(true), ec);
  // release detaches the descriptor from the Asio socket, so the socket's destructor does not
  // close it.
  co_return sock->release(ec);
}

}  // namespace mk
