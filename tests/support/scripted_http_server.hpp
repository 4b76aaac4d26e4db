#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, scripted per case: each accepted connection
// runs the script on its own thread, which reads the request and writes whatever bytes, pauses
// and closes the case needs (split chunks, stalls, a broken body). With TLS on, it serves a
// throwaway self-signed certificate made by `openssl` at start.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mk::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::string body;
  // The first header with this name (compared without case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace mk::test

struct ssl_st;

namespace mk::test {

class HttpConn {
 public:
  HttpConn(int fd, ::ssl_st* ssl, std::function<void(const HttpRequest&)> record)
      : fd_(fd), ssl_(ssl), record_(std::move(record)) {}
  HttpConn(const HttpConn&) = delete;
  HttpConn& operator=(const HttpConn&) = delete;

  // Reads one request (head and a Content-Length body); nothing when the client went away or
  // sent nothing for 10 seconds.
  std::optional<HttpRequest> read_request();
  // Writes all bytes; false once the client has gone.
  bool send(std::string_view bytes);
  void pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }
  // Waits until the client closes its side (what it sends meanwhile is dropped); false when
  // `limit` passes first.
  bool wait_client_closed(std::chrono::milliseconds limit);

  // A complete response with Content-Length and "Connection: close".
  bool respond(int status, std::string_view body,
               std::string_view content_type = "application/json");
  // The head of a streamed answer (no length: the body ends when the connection closes).
  bool stream_head(int status = 200, std::string_view content_type = "text/event-stream");

 private:
  // >0: bytes read; 0: the client closed; -1: error; -2: `timeout_ms` passed.
  long recv_some(char* buf, size_t n, int timeout_ms);

  int fd_;
  ::ssl_st* ssl_;
  std::function<void(const HttpRequest&)> record_;
  std::string pending_;
};

class ScriptedHttpServer {
 public:
  using Script = std::function<void(HttpConn&)>;
  explicit ScriptedHttpServer(Script script, bool tls = false);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" (https with TLS).
  std::string url() const;
  // Requests read so far by every connection, in the order they were read.
  std::vector<HttpRequest> requests() const;
  int connections() const { return connections_.load(); }
  // Waits until `n` connection scripts have returned.
  bool wait_scripts_done(int n, std::chrono::milliseconds limit);

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);

  Script script_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  int scripts_done_ = 0;
  std::condition_variable done_cv_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  std::vector<int> open_fds_;
};

}  // namespace mk::test
