// Local forwards through a server that ends the connection at the first protocol fault
// (asyncssh): connections that leave while the destination still sends, before or after its
// first bytes, leave the SSH connection and the forward working; and two on-demand connects under
// one host id, the first held at its login, end with one connection.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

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

// A forward's connect whose login is slow, its page reloading meanwhile, and the new page's
// forward connecting under the same host id and relaying: once the slow login is through, that
// connect gives way to the live session. One connection is left, the new page's forward relays
// and the settings the new page registered stay.
TEST_F(SshTest, AnOnDemandConnectThatFinishesLastGivesWayToTheLiveSession) {
  StrictSshd server;
  if (!server.running()) GTEST_SKIP() << server.why();
  TcpServer echo(TcpServer::Mode::Echo);
  auto ended = [&] {
    std::string closed = server.closed_connections();
    return std::count(closed.begin(), closed.end(), '\n');
  };
  // On-demand connects take no unknown host key: a terminal remembers it first.
  const std::string terminal = id("terminal"), host = id("host");
  ASSERT_EQ(connect_trusting(strict_config(server, terminal)), "connected");
  ASSERT_EQ(answer(call("disconnect_ssh", {{"id", terminal}})), "null");
  ASSERT_TRUE(eventually([&] { return ended() == 1; }));

  auto reloaded = std::make_shared<PageScope>();
  auto next = std::make_shared<PageScope>();
  auto start_from = [&](const PageRef& page, uint16_t port) {
    return from(
        page, "start_local_forward",
        {{"id", host}, {"localPort", port}, {"destHost", "127.0.0.1"}, {"destPort", echo.port()}});
  };
  Json held = strict_config(server, host);
  held["username"] = server.held_user();
  ASSERT_EQ(from(reloaded, "register_session_config", {{"config", held}}), "null");
  const uint16_t slow_port = free_port(), fast_port = free_port();
  auto slow = std::async(std::launch::async, [&] { return start_from(reloaded, slow_port); });
  // Whatever fails below, the held login goes through before `slow` is waited for.
  std::shared_ptr<void> release(nullptr, [&](void*) { server.release_held_logins(); });
  std::this_thread::sleep_for(500ms);
  end_page(reloaded);
  std::this_thread::sleep_for(500ms);

  ASSERT_EQ(from(next, "register_session_config", {{"config", strict_config(server, host)}}),
            "null");
  ASSERT_EQ(start_from(next, fast_port), "null");
  const std::optional<SshSessionRef> live = state().sessions->get(host);
  ASSERT_TRUE(live);
  TcpClient before;
  ASSERT_TRUE(before.connect(fast_port));
  EXPECT_EQ(before.echo("fast"), "fast");
  ASSERT_EQ(slow.wait_for(0s), std::future_status::timeout) << "the held login went through";

  server.release_held_logins();
  EXPECT_EQ(slow.get(), "null");  // its start joined the live session
  EXPECT_TRUE(eventually([&] { return ended() == 2; })) << server.closed_connections();
  EXPECT_TRUE(state().sessions->get(host) == live);
  const std::optional<RegisteredConfig> registered = state().session_configs->get(host);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->config.username, server.user());
  EXPECT_EQ(before.echo("still relayed"), "still relayed");
  TcpClient after;
  ASSERT_TRUE(after.connect(fast_port));
  EXPECT_EQ(after.echo("relayed after"), "relayed after");
  EXPECT_EQ(ended(), 2) << server.closed_connections();
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", host}})), "null");
}

}  // namespace
}  // namespace mk::test
