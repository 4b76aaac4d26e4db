/*
 * Implements the scripted test server: an acceptor thread takes loopback connections and starts
 * one worker each. The worker optionally does the TLS handshake and hands an HttpConn to the
 * script. HttpConn keeps surplus received bytes in pending_ for the next read and records each
 * parsed request into the server's list. The destructor stops the acceptor through a self-pipe,
 * shuts down open sockets so blocked scripts return, and joins all threads.
 */
#include "support/scripted_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Reason phrase for the status line; unlisted codes get "Status".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (same_name(k, name)) return v;
  }
  return std::nullopt;
}

long HttpConn::recv_some(char* buf, size_t n, int timeout_ms) {
  // Bytes OpenSSL has already decrypted do not show on the socket, so poll is skipped when
  // SSL_pending reports some; otherwise poll could wait out the timeout with data at hand.
  if (!(ssl_ && SSL_pending(ssl_) > 0)) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r == 0) return -2;
    if (r < 0) return -1;
  }
  if (ssl_) {
    int r = SSL_read(ssl_, buf, static_cast<int>(n));
    if (r > 0) return r;
    // A clean TLS close counts as the client closing; any other failure is -1.
    return SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  ssize_t r = ::recv(fd_, buf, n, 0);
  return r < 0 ? -1 : r;
}

bool HttpConn::send(std::string_view bytes) {
  while (!bytes.empty()) {
    long w = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                  : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

std::optional<HttpRequest> HttpConn::read_request() {
  char buf[16384];
  size_t head_end;
  // Reads until the blank line ending the head; bytes past it stay in pending_ for the body or a
  // following request.
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    long r = recv_some(buf, sizeof buf, 10000);
    if (r <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(r));
  }
  HttpRequest req;
  std::string_view head(pending_.data(), head_end);
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  // For "GET /x HTTP/1.1", sp1 is 3 and sp2 is 6, giving method "GET" and target "/x".
  size_t sp2 = line.find(' ', sp1 + 1);
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t length = 0;
  // Walks the header lines after the request line; the last one runs to the head's end, hence npos
  // as its length. Lines without a colon are skipped.
  while (eol != std::string_view::npos) {
    size_t next = head.find("\r\n", eol + 2);
    std::string_view h =
        head.substr(eol + 2, next == std::string_view::npos ? next : next - eol - 2);
    eol = next;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    // The last Content-Length header wins; without one the body is empty.
    if (same_name(h.substr(0, colon), "content-length")) length = std::stoul(std::string(value));
  }
  // Drops the head and its four-byte terminator, leaving body bytes already received at the front.
  pending_.erase(0, head_end + 4);
  while (pending_.size() < length) {
    long r = recv_some(buf, sizeof buf, 10000);
    if (r <= 0) return std::nullopt;
    pending_.append(buf, static_cast<size_t>(r));
  }
  req.body = pending_.substr(0, length);
  pending_.erase(0, length);
  if (record_) record_(req);
  return req;
}

bool HttpConn::wait_client_closed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    long r = recv_some(buf, sizeof buf, static_cast<int>(left.count()));
    // -1 also counts as closed, since a reset connection means the client is gone too.
    if (r == 0 || r == -1) return true;
    if (r == -2) return false;
  }
}

bool HttpConn::respond(int status, std::string_view body, std::string_view content_type) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return send(head) && send(body);
}

bool HttpConn::stream_head(int status, std::string_view content_type) {
  return send("HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
              "\r\nContent-Type: " + std::string(content_type) +
              "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

struct ScriptedHttpServer::Tls {
  TempDir dir{"mk-tls"};
  SSL_CTX* ctx = nullptr;
  Tls() {
    std::string key = (dir / "key.pem").string();
    std::string cert = (dir / "cert.pem").string();
    ProcessResult r = run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                   cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                   "subjectAltName=IP:127.0.0.1"});
    if (!r.ok()) throw std::runtime_error("openssl req failed: " + r.err);
    ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("TLS context set-up failed");
    }
  }
  ~Tls() { SSL_CTX_free(ctx); }
};

ScriptedHttpServer::ScriptedHttpServer(Script script, bool tls) : script_(std::move(script)) {
  if (tls) tls_ = std::make_unique<Tls>();
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel pick; getsockname reads the chosen port back.
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  (void)!::write(stop_pipe_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    // Shutdown rather than close wakes workers blocked in recv or SSL_read, while serve still owns
    // and closes each fd.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string ScriptedHttpServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool ScriptedHttpServer::wait_scripts_done(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return done_cv_.wait_for(lock, limit, [&] { return scripts_done_ >= n; });
}

void ScriptedHttpServer::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal wins over a pending connection once the destructor has written to the pipe.
    if (p[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    // The fd is listed in open_fds_ under mu_ before its worker starts, so the destructor can shut
    // it down.
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedHttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  bool ready = true;
  if (tls_) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    ready = SSL_accept(ssl) == 1;
    // A failed handshake clears OpenSSL's error queue and skips the script, yet still counts
    // toward scripts_done_.
    if (!ready) ERR_clear_error();
  }
  if (ready) {
    HttpConn conn(fd, ssl, [this](const HttpRequest& r) {
      std::lock_guard lock(mu_);
      requests_.push_back(r);
    });
    script_(conn);
  }
  if (ssl) {
    if (ready) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  {
    std::lock_guard lock(mu_);
    // The fd is unlisted and closed under the lock the destructor holds for shutdown, so a closed
    // and possibly reused fd is never shut down.
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    ::close(fd);
    ++scripts_done_;
  }
  done_cv_.notify_all();
}

}  // namespace mk::test
