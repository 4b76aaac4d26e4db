// A local forward through a server that ends the connection at the first protocol fault
// (asyncssh): connections that leave while the destination still sends, before or after its
// first bytes, leave the SSH connection and the forward working.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ssh/session_support.hpp"
#include "support/tcp_peers.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// Connects to 127.0.0.1:port, reads `take` bytes, then resets the connection (no orderly end).
void take_and_reset(uint16_t port, size_t take) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string buf(64 << 10, '\0');
    for (size_t got = 0; got < take;) {
      ssize_t n = ::recv(fd, buf.data(), std::min(buf.size(), take - got), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

TEST_F(SshTest, StrictServerKeepsTheConnectionWhenForwardedClientsLeaveMidStream) {
  StrictSshd server;
  if (!server.running()) GTEST_SKIP() << server.why();
  TcpServer source(TcpServer::Mode::Source, 0, 64 << 20);
  TcpServer echo(TcpServer::Mode::Echo);
  std::string sid = id("strict-forward");
  ASSERT_EQ(connect_trusting(strict_config(server, sid)), "connected");
  uint16_t flood = free_port(), back = free_port();
  for (auto [port, dest] : {std::pair{flood, source.port()}, std::pair{back, echo.port()}}) {
    ASSERT_EQ(
        answer(call(
            "start_local_forward",
            {{"id", sid}, {"localPort", port}, {"destHost", "127.0.0.1"}, {"destPort", dest}})),
        "null");
  }
  // Gone at once (often before the first byte), and gone with megabytes still coming.
  for (int i = 0; i < 10; ++i) take_and_reset(flood, i % 2 ? 0 : (4u << 20));

  TcpClient c;
  ASSERT_TRUE(c.connect(back));
  ASSERT_TRUE(c.send_all("round trip"));
  EXPECT_EQ(c.recv_exact(10, 10s), "round trip");
  EXPECT_EQ(answer(call("write_ssh", {{"id", sid}, {"data", "shell-after\n"}})), "null");
  EXPECT_NE(shell_until(sid, "shell-after", 10s).find("shell-after"), std::string::npos);
  EXPECT_EQ(server.closed_connections(), "");
  (void)call("disconnect_ssh", {{"id", sid}});
}

}  // namespace
}  // namespace mk::test
