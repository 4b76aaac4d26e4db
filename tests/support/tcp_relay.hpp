#pragma once
// A TCP relay on 127.0.0.1 in front of a local port, for slow or distant links: each direction
// may carry at most `bytes_per_second` and deliver every piece `delay` after it was read. It
// keeps a bounded queue per direction, so a sender that outruns the link waits as it would on a
// real one. silence() turns the connections open now into a dead link: nothing more passes
// either way, and nothing is closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mk::test {

struct RelayOptions {
  std::uint64_t bytes_per_second = 0;  // 0: no limit
  std::chrono::milliseconds delay{0};  // added to each direction
};

class TcpRelay {
 public:
  TcpRelay(std::uint16_t target_port, RelayOptions options);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool listening() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // From now on the connections open now pass no byte in either direction (they stay open);
  // later connections pass as before.
  void silence();

  // One relayed connection's switches, shared with its threads.
  struct Link {
    std::atomic<bool> silent{false};
    std::atomic<bool> closing{false};
  };

 private:
  void accept_loop();

  std::uint16_t target_;
  RelayOptions options_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<int> fds_;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> threads_;
};

}  // namespace mk::test
