#pragma once
// Loopback TCP peers for the forwarding tests and benchmarks: a server that echoes, one that
// answers only once its client has shut down its sending side, one that sends a fixed number of
// bytes; and a blocking client whose reads and writes have time limits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mk::test {

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_port();
// True when 127.0.0.1:`port` can be bound and listened on at this moment.
bool can_listen(std::uint16_t port);

class TcpServer {
 public:
  enum class Mode {
    Echo,           // sends back every byte it reads, until the client's end of stream
    ReplyAfterEof,  // reads to the client's end of stream, then sends "got N" and closes
    Source,         // sends `source_bytes` bytes of a fixed pattern, then closes
    Hold,           // reads nothing; keeps the connection until the server goes
  };
  // Listens on 127.0.0.1:`port` (0: a free port); a thread per connection.
  explicit TcpServer(Mode mode, std::uint16_t port = 0, std::uint64_t source_bytes = 0);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  bool listening() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }
  // Bytes a Source server has handed to its sockets so far (all connections).
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void serve(int fd);

  Mode mode_;
  std::uint64_t source_bytes_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> client_fds_;
};

// The byte at offset `i` of a Source server's stream.
inline char source_byte(std::uint64_t i) {
  return static_cast<char>((i * 131 + (i >> 13)) & 0xff);
}

class TcpClient {
 public:
  using Ms = std::chrono::milliseconds;
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connect(std::uint16_t port);
  bool send_all(std::string_view bytes, Ms limit = Ms(20000));
  void shutdown_write();
  // Up to `n` bytes; fewer when the stream ends or the time runs out.
  std::string recv_exact(std::size_t n, Ms limit = Ms(20000));
  // Everything until the peer ends the stream (or the time runs out: `ended` false).
  std::string recv_to_end(Ms limit, bool* ended = nullptr);
  // Reads and drops everything until the peer ends the stream; the byte count (short when no
  // byte came for `idle`).
  std::uint64_t discard_to_end(Ms idle);
  // True when the peer ends or resets the connection within `limit` without sending anything.
  bool ends_without_data(Ms limit = Ms(10000));
  // Sends `bytes` from a second thread while reading as many back: an echo round trip.
  std::string echo(const std::string& bytes, Ms limit = Ms(30000));

 private:
  int fd_ = -1;
};

}  // namespace mk::test
