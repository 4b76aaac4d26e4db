// Local and remote forwards against a real OpenSSH sshd on loopback, with loopback TCP peers as
// the destinations and clients. The server's 127.0.0.1 is this machine's, so the ports a remote
// forward opens are reachable from the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "backend/backend.hpp"
#include "pty/pty_spawn.hpp"
#include "ssh/session_support.hpp"
#include "support/files.hpp"
#include "support/tcp_peers.hpp"
#include "support/tcp_relay.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Polls `done` for up to `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class ForwardTest : public SshTest {
 protected:
  // A key login with a shell under a fresh id (the host key is remembered).
  std::string login(SshdServer& sshd, const std::string& name) {
    key_ = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    std::string sid = id(name);
    EXPECT_EQ(connect_trusting(key_config(sshd, sid, key_)), "connected");
    return sid;
  }

  std::string start_local(const std::string& sid, uint16_t port, uint16_t dest_port,
                          const std::string& dest_host = "127.0.0.1") {
    return answer(
        call("start_local_forward",
             {{"id", sid}, {"localPort", port}, {"destHost", dest_host}, {"destPort", dest_port}}));
  }
  std::string start_remote(const std::string& sid, uint16_t port, uint16_t dest_port) {
    return answer(call(
        "start_remote_forward",
        {{"id", sid}, {"remotePort", port}, {"destHost", "127.0.0.1"}, {"destPort", dest_port}}));
  }
  std::string stop(const char* command, const char* key, const std::string& sid, uint16_t port) {
    return answer(call(command, {{"id", sid}, {key, port}}));
  }
  // The active list's entries of session `sid`, as "Local 8080" texts in answer order.
  std::vector<std::string> active(const std::string& sid) {
    std::vector<std::string> out;
    auto r = call("get_active_forwards", Json::object());
    EXPECT_TRUE(r.ok());
    for (const Json& f : r.value()) {
      EXPECT_EQ(f.size(), 3u);
      if (f["id"] == sid) out.push_back(f["type"].get<std::string>() + " " + f["port"].dump());
    }
    return out;
  }
  SshSessionRef session(const std::string& sid) { return *state().sessions->get(sid); }

  ClientKey key_;
};

TEST_F(ForwardTest, LocalForwardCarriesBytesBothWaysAndPassesHalfClose) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "local");
  TcpServer echo(TcpServer::Mode::Echo);
  TcpServer reply(TcpServer::Mode::ReplyAfterEof);
  uint16_t to_echo = free_port();
  ASSERT_EQ(start_local(sid, to_echo, echo.port()), "null");

  // Several clients at once, each byte-compared.
  std::vector<std::future<bool>> clients;
  for (unsigned i = 0; i < 6; ++i) {
    clients.push_back(std::async(std::launch::async, [to_echo, i] {
      std::string data = random_bytes((i + 1) * 512 * 1024, i);
      TcpClient c;
      return c.connect(to_echo) && c.echo(data) == data;
    }));
  }
  for (auto& c : clients) EXPECT_TRUE(c.get());
  EXPECT_EQ(echo.connections(), 6);

  // The client ends its sending side: the destination sees the end, and its answer still
  // comes back before the stream ends.
  uint16_t to_reply = free_port();
  ASSERT_EQ(start_local(sid, to_reply, reply.port()), "null");
  TcpClient c;
  ASSERT_TRUE(c.connect(to_reply));
  ASSERT_TRUE(c.send_all(random_bytes(300000, 9)));
  c.shutdown_write();
  bool ended = false;
  EXPECT_EQ(c.recv_to_end(10s, &ended), "got 300000");
  EXPECT_TRUE(ended);
}

TEST_F(ForwardTest, RefusedDestinationsCloseTheClientAndTheListenerGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> sshd_config;
    bool destination_listens;
  };
  const Case cases[] = {{"closed destination", {}, false},
                        {"PermitOpen none", {"PermitOpen none"}, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SshdServer sshd(SshdOptions{.extra_config = k.sshd_config});
    MK_SKIP_WITHOUT_SSHD(sshd);
    std::string sid = login(sshd, k.name);
    uint16_t dest = free_port();
    std::optional<TcpServer> server;
    if (k.destination_listens) server.emplace(TcpServer::Mode::Echo, dest);
    uint16_t port = free_port();
    ASSERT_EQ(start_local(sid, port, dest), "null");
    for (int i = 0; i < 3; ++i) {
      TcpClient c;
      ASSERT_TRUE(c.connect(port)) << i;
      EXPECT_TRUE(c.ends_without_data()) << i;
    }
    EXPECT_EQ(active(sid), std::vector<std::string>{"Local " + std::to_string(port)});
    if (!k.destination_listens) {
      // Once the destination is up, the same forward reaches it.
      TcpServer late(TcpServer::Mode::Echo, dest);
      ASSERT_TRUE(late.listening());
      TcpClient c;
      ASSERT_TRUE(c.connect(port));
      EXPECT_EQ(c.echo("after all"), "after all");
    }
  }
}

TEST_F(ForwardTest, LocalPortRules) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "ports");
  std::string other = id("other");
  ASSERT_EQ(connect_trusting(key_config(sshd, other, key_)), "connected");
  TcpServer first(TcpServer::Mode::Echo);
  TcpServer second(TcpServer::Mode::ReplyAfterEof);

  // A port another program listens on: the system's text, nothing recorded.
  TcpServer squatter(TcpServer::Mode::Hold);
  EXPECT_EQ(start_local(sid, squatter.port(), first.port()),
            "error: Address already in use (os error 98)");
  EXPECT_TRUE(active(sid).empty());

  // The same port again in one session: null, the first destination stays; in another session
  // the port is taken.
  uint16_t port = free_port();
  ASSERT_EQ(start_local(sid, port, first.port()), "null");
  EXPECT_EQ(start_local(sid, port, second.port()), "null");
  EXPECT_EQ(start_local(other, port, second.port()), "error: Address already in use (os error 98)");
  TcpClient c;
  ASSERT_TRUE(c.connect(port));
  EXPECT_EQ(c.echo("first"), "first");
  EXPECT_EQ(second.connections(), 0);

  // Port 0: the system picks one; the forward is listed under 0.
  EXPECT_EQ(start_local(sid, 0, first.port()), "null");
  auto listed = active(sid);
  std::vector<std::string> both{"Local " + std::to_string(port), "Local 0"};
  std::sort(listed.begin(), listed.end());
  std::sort(both.begin(), both.end());
  EXPECT_EQ(listed, both);
  EXPECT_TRUE(active(other).empty());

  // Unknown ids: nothing to connect from.
  EXPECT_EQ(start_local(id("nobody"), free_port(), first.port()),
            "error: Session config not found");
  EXPECT_EQ(start_remote(id("nobody"), free_port(), first.port()),
            "error: Session config not found");
  EXPECT_EQ(stop("stop_local_forward", "localPort", id("nobody"), port), "null");
  EXPECT_EQ(stop("stop_remote_forward", "remotePort", id("nobody"), port), "null");
}

TEST_F(ForwardTest, RemoteForwardRelaysTwoClientsAtOnceWhileTheShellStreams) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "remote");
  TcpServer echo(TcpServer::Mode::Echo);
  uint16_t port = free_port();
  ASSERT_EQ(start_remote(sid, port, echo.port()), "null");
  EXPECT_EQ(active(sid), std::vector<std::string>{"Remote " + std::to_string(port)});

  // The shell prints a line every 10 ms until the test creates the stop file (the same user on
  // the same machine), so a loaded machine cannot end the ticks before the transfer does.
  TempDir dir("mk-forward-ticks");
  const std::string stop_file = (dir / "stop").string();
  ASSERT_TRUE(call("write_ssh", {{"id", sid},
                                 {"data", "i=0; while [ ! -e '" + stop_file +
                                              "' ]; do i=$((i+1)); echo tick-$i; sleep 0.01; "
                                              "done; echo ticks-''done\n"}})
                  .ok());
  ASSERT_NE(shell_until(sid, "tick-5\r\n").find("tick-5"), std::string::npos);
  auto ticks = [this, &sid] {
    int n = 0;
    for (const auto& e : app().events()) {
      if (e.name != "ssh_data_" + sid || !e.payload.is_string()) continue;
      const std::string& s = e.payload.get_ref<const std::string&>();
      for (size_t at = s.find("tick-"); at != std::string::npos; at = s.find("tick-", at + 1)) ++n;
    }
    return n;
  };
  int before = ticks();
  std::vector<std::future<bool>> clients;
  for (unsigned i = 0; i < 2; ++i) {
    clients.push_back(std::async(std::launch::async, [port, i] {
      std::string data = random_bytes(6 * 1024 * 1024, 20 + i);
      TcpClient c;
      return c.connect(port) && c.echo(data, 60s) == data;
    }));
  }
  for (auto& c : clients) EXPECT_TRUE(c.get());
  EXPECT_EQ(echo.connections(), 2);
  EXPECT_GT(ticks(), before) << "the shell's output kept coming while the forward was busy";
  write_text_file(stop_file, "");
  EXPECT_NE(shell_until(sid, "ticks-done", 30s).find("ticks-done"), std::string::npos);

  // The server refuses a second listener on the same port: the first destination stays.
  TcpServer other(TcpServer::Mode::ReplyAfterEof);
  EXPECT_EQ(start_remote(sid, port, other.port()),
            "error: The request was rejected by the other party");
  TcpClient c;
  ASSERT_TRUE(c.connect(port));
  EXPECT_EQ(c.echo("still the echo"), "still the echo");
  EXPECT_EQ(other.connections(), 0);

  // Two starts of one new port at once: the server grants one and refuses the other, and the
  // refused one leaves the granted forward relaying.
  uint16_t twice = free_port();
  auto first =
      std::async(std::launch::async, [&] { return start_remote(sid, twice, echo.port()); });
  auto second =
      std::async(std::launch::async, [&] { return start_remote(sid, twice, echo.port()); });
  std::multiset<std::string> answers{first.get(), second.get()};
  EXPECT_EQ(answers, (std::multiset<std::string>{
                         "error: The request was rejected by the other party", "null"}));
  TcpClient again;
  ASSERT_TRUE(again.connect(twice));
  EXPECT_EQ(again.echo("one listener"), "one listener");
}

TEST_F(ForwardTest, RemoteForwardRefusedByTheServer) {
  SshdServer sshd(SshdOptions{.extra_config = {"PermitListen none"}});
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "nolisten");
  EXPECT_EQ(start_remote(sid, free_port(), 80),
            "error: The request was rejected by the other party");
  EXPECT_TRUE(active(sid).empty());
}

// A host's session has no shell whose end would show that its connection has gone. When the
// server ends the connection, or the link goes silent (the keepalive's limits), the session
// leaves at once with its forwards: none is listed, their ports are free, its settings stay, and
// a start from another page connects afresh and relays.
TEST_F(ForwardTest, AHostsSessionEndsWithItsConnectionAndTheNextStartConnectsAfresh) {
  enum class End { ServerRestarts, LinkGoesSilent };
  for (End end : {End::ServerRestarts, End::LinkGoesSilent}) {
    const bool silent = end == End::LinkGoesSilent;
    SCOPED_TRACE(silent ? "the link goes silent" : "the server restarts");
    SshdServer sshd;
    MK_SKIP_WITHOUT_SSHD(sshd);
    TcpRelay link(sshd.port(), {});
    ASSERT_TRUE(link.listening());
    TcpServer echo(TcpServer::Mode::Echo);
    key_ = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    // Everything goes through the relay; a terminal remembers the host key under its port.
    auto through_link = [&](const std::string& sid) {
      Json c = key_config(sshd, sid, key_);
      c["port"] = link.port();
      return c;
    };
    const std::string terminal = id("terminal"), host = id("host");
    ASSERT_EQ(connect_trusting(through_link(terminal)), "connected");
    ASSERT_EQ(answer(call("disconnect_ssh", {{"id", terminal}})), "null");
    auto first = std::make_shared<PageScope>();
    auto second = std::make_shared<PageScope>();
    auto start_from = [&](const PageRef& page, uint16_t port) {
      EXPECT_EQ(from(page, "register_session_config", {{"config", through_link(host)}}), "null");
      return from(page, "start_local_forward",
                  {{"id", host},
                   {"localPort", port},
                   {"destHost", "127.0.0.1"},
                   {"destPort", echo.port()}});
    };
    const uint16_t port = free_port();
    ASSERT_EQ(start_from(first, port), "null");
    {
      TcpClient c;
      ASSERT_TRUE(c.connect(port));
      ASSERT_EQ(c.echo("before"), "before");
    }

    auto ended = std::chrono::steady_clock::now();
    if (silent) {
      link.silence();
    } else {
      sshd.stop();
      ASSERT_TRUE(sshd.restart());
    }
    // Silence is noticed after 5 s without traffic and 3 unanswered keepalives, at most 30 s.
    EXPECT_TRUE(eventually(
        [&] {
          return answer(call("ssh_session_exists", {{"id", host}})) == "false";
        },
        silent ? 40s : 5s));
    std::cout << "[ noticed  ] after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - ended)
                     .count()
              << " ms\n";
    EXPECT_TRUE(active(host).empty());
    EXPECT_TRUE(eventually([&] { return can_listen(port); }, 5s));
    EXPECT_TRUE(state().session_configs->contains(host));

    end_page(first);
    ASSERT_EQ(start_from(second, port), "null");
    TcpClient c;
    ASSERT_TRUE(c.connect(port));
    EXPECT_EQ(c.echo("afresh"), "afresh");
    EXPECT_EQ(active(host), std::vector<std::string>{"Local " + std::to_string(port)});
    EXPECT_EQ(answer(call("disconnect_ssh", {{"id", host}})), "null");
  }
}

// A host's session lives while it carries a forward. The first of two to stop leaves the login
// and the other forward alone; the last one's stop ends the login (its settings stay). A start
// that fails leaves no login behind, and a start that races the last stop joins before the close
// or connects afresh: whenever it answers success, its forward relays.
TEST_F(ForwardTest, AHostsSessionEndsWithItsLastForward) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  ASSERT_EQ(answer(call("disconnect_ssh", {{"id", login(sshd, "key")}})), "null");
  ASSERT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }));
  TcpServer echo(TcpServer::Mode::Echo);
  const std::string host = id("host");
  ASSERT_EQ(answer(call("register_session_config", {{"config", key_config(sshd, host, key_)}})),
            "null");
  auto logins = [&] { return sshd.connection_pids().size(); };
  auto relays = [&](uint16_t port, const std::string& text) {
    TcpClient c;
    return c.connect(port) && c.echo(text) == text;
  };

  const uint16_t local = free_port(), remote = free_port();
  ASSERT_EQ(start_local(host, local, echo.port()), "null");
  ASSERT_EQ(start_remote(host, remote, echo.port()), "null");
  const SshSessionRef session = this->session(host);
  EXPECT_EQ(stop("stop_local_forward", "localPort", host, local), "null");
  EXPECT_TRUE(relays(remote, "the other one"));
  EXPECT_TRUE(state().sessions->get(host) == session);
  EXPECT_EQ(logins(), 1u);
  EXPECT_EQ(stop("stop_remote_forward", "remotePort", host, remote), "null");
  EXPECT_TRUE(eventually([&] { return logins() == 0; }, 5s)) << logins();
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", host}})), "false");
  EXPECT_TRUE(state().session_configs->contains(host));

  // A failed start: the port is taken.
  TcpServer squatter(TcpServer::Mode::Hold);
  EXPECT_EQ(start_local(host, squatter.port(), echo.port()),
            "error: Address already in use (os error 98)");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", host}})), "false");
  EXPECT_TRUE(eventually([&] { return logins() == 0; }, 5s)) << logins();

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const uint16_t last = free_port(), next = free_port();
    ASSERT_EQ(start_local(host, last, echo.port()), "null");
    auto stopping = std::async(std::launch::async,
                               [&] { return stop("stop_local_forward", "localPort", host, last); });
    auto starting =
        std::async(std::launch::async, [&] { return start_local(host, next, echo.port()); });
    EXPECT_EQ(stopping.get(), "null");
    ASSERT_EQ(starting.get(), "null");
    EXPECT_TRUE(relays(next, "after the race"));
    EXPECT_EQ(active(host), std::vector<std::string>{"Local " + std::to_string(next)});
    EXPECT_EQ(stop("stop_local_forward", "localPort", host, next), "null");
  }
  EXPECT_TRUE(eventually([&] { return logins() == 0; }, 5s)) << logins();
}

// Deleting a host, from any window, stops its forwards and ends its login; its settings go too.
TEST_F(ForwardTest, DeletingAHostStopsItsForwardsAndEndsItsLogin) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  ASSERT_EQ(answer(call("disconnect_ssh", {{"id", login(sshd, "key")}})), "null");
  ASSERT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }));
  TcpServer echo(TcpServer::Mode::Echo);
  // The whole back end, so that the host store's delete reaches the SSH layer as in the app. It
  // outlives the test, like the tasks it may have started; its store is in the test's data
  // folder.
  static HeadlessApp* app = new HeadlessApp();
  static Backend* backend = [] {
    auto* b = new Backend(*app);
    b->setup(std::filesystem::path(::getenv("XDG_DATA_HOME")) / "store");
    return b;
  }();
  auto call_backend = [](const std::string& name, Json args) {
    return answer_text(Result<Json>(backend->dispatcher().call(name, std::move(args))));
  };
  const std::string host = id("host");
  Json settings = key_config(sshd, host, key_);
  ASSERT_EQ(call_backend("save_host", {{"host",
                                        {{"id", host},
                                         {"label", "forwards"},
                                         {"address", sshd.host()},
                                         {"port", sshd.port()},
                                         {"username", settings["username"]},
                                         {"keyPath", settings["key_path"]}}}}),
            "null");
  ASSERT_EQ(call_backend("register_session_config", {{"config", settings}}), "null");
  const uint16_t local = free_port(), remote = free_port();
  ASSERT_EQ(call_backend("start_local_forward", {{"id", host},
                                                 {"localPort", local},
                                                 {"destHost", "127.0.0.1"},
                                                 {"destPort", echo.port()}}),
            "null");
  ASSERT_EQ(call_backend("start_remote_forward", {{"id", host},
                                                  {"remotePort", remote},
                                                  {"destHost", "127.0.0.1"},
                                                  {"destPort", echo.port()}}),
            "null");
  for (uint16_t port : {local, remote}) {
    TcpClient c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.echo("forwarded"), "forwarded");
  }

  ASSERT_EQ(call_backend("delete_host", {{"id", host}}), "null");
  EXPECT_EQ(call_backend("get_active_forwards", Json::object()), "[]");
  EXPECT_EQ(call_backend("ssh_session_exists", {{"id", host}}), "false");
  EXPECT_TRUE(eventually([&] { return can_listen(local) && can_listen(remote); }, 5s));
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }, 5s))
      << sshd.connection_pids().size();
  EXPECT_EQ(call_backend("start_local_forward", {{"id", host},
                                                 {"localPort", local},
                                                 {"destHost", "127.0.0.1"},
                                                 {"destPort", echo.port()}}),
            "error: Session config not found");
}

TEST_F(ForwardTest, OnDemandSessionsFromRegisteredSettings) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  TcpServer echo(TcpServer::Mode::Echo);
  key_ = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  // The forwarding view's settings: no method, a key file.
  std::string host = id("host");
  Json settings = key_config(sshd, host, key_);
  ASSERT_FALSE(settings.contains("method"));
  ASSERT_TRUE(call("register_session_config", {{"config", settings}}).ok());

  // An unknown host key is not taken on trust here.
  uint16_t port = free_port();
  std::string refused = start_local(host, port, echo.port());
  EXPECT_NE(refused.find("Host key not verified for 127.0.0.1:" + std::to_string(sshd.port())),
            std::string::npos)
      << refused;
  EXPECT_FALSE(std::filesystem::exists(known_hosts_file()));
  EXPECT_TRUE(can_listen(port));

  // Once a terminal has accepted the key, the same start connects and forwards.
  std::string terminal = id("terminal");
  ASSERT_EQ(connect_trusting(key_config(sshd, terminal, key_)), "connected");
  ASSERT_EQ(start_local(host, port, echo.port()), "null");
  EXPECT_TRUE(state().sessions->contains(host));
  TcpClient c;
  ASSERT_TRUE(c.connect(port));
  EXPECT_EQ(c.echo("on demand"), "on demand");
  EXPECT_EQ(active(host), std::vector<std::string>{"Local " + std::to_string(port)});
}

TEST_F(ForwardTest, StopAndDisconnectFreeEveryPort) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "free");
  TcpServer echo(TcpServer::Mode::Echo);
  uint16_t local = free_port(), remote = free_port();
  ASSERT_EQ(start_local(sid, local, echo.port()), "null");
  ASSERT_EQ(start_remote(sid, remote, echo.port()), "null");
  EXPECT_FALSE(can_listen(local));
  EXPECT_FALSE(can_listen(remote));

  // A stop frees the port by the time it answers; a connection relayed before goes on.
  TcpClient open;
  ASSERT_TRUE(open.connect(local));
  ASSERT_EQ(open.echo("before"), "before");
  EXPECT_EQ(stop("stop_local_forward", "localPort", sid, local), "null");
  EXPECT_TRUE(can_listen(local));
  EXPECT_EQ(open.echo("after the stop"), "after the stop");
  EXPECT_EQ(stop("stop_local_forward", "localPort", sid, local), "null");
  EXPECT_EQ(stop("stop_remote_forward", "remotePort", sid, remote), "null");
  EXPECT_TRUE(eventually([&] { return can_listen(remote); }));
  EXPECT_TRUE(active(sid).empty());
  EXPECT_EQ(stop("stop_remote_forward", "remotePort", sid, remote), "null");

  // Closing the session ends its listeners and cancels its remote forwards.
  ASSERT_EQ(start_local(sid, local, echo.port()), "null");
  ASSERT_EQ(start_remote(sid, remote, echo.port()), "null");
  ASSERT_EQ(start_remote(sid, 0, echo.port()), "null");
  uint16_t chosen = 0;
  {
    auto map = session(sid)->remote_forwards->try_lock();
    ASSERT_TRUE(map);
    chosen = (**map).at(0).bound_port;
  }
  ASSERT_NE(chosen, 0);
  EXPECT_FALSE(can_listen(chosen));
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  EXPECT_TRUE(can_listen(local));
  EXPECT_TRUE(eventually([&] { return can_listen(remote) && can_listen(chosen); }));
  EXPECT_TRUE(active(sid).empty());
}

// A page owns what it opened for itself. When it goes, its host-key question is rejected, its
// terminal (with a forward in it) and its SFTP page's session end on the server, the forward
// frees its port, and another page's terminal goes on; a connect that finishes after its page
// went ends at once.
TEST_F(ForwardTest, APageThatGoesEndsItsOwnSessionsQuestionsAndForwards) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  TcpServer echo(TcpServer::Mode::Echo);
  key_ = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  auto gone = std::make_shared<PageScope>();
  auto stays = std::make_shared<PageScope>();
  const std::string question =
      "verification_needed:" + sshd.host_key_fingerprint() + " " + sshd.host_key_type();
  const std::string asked = id("asked"), term = id("term"), sftp = id("sftp"), other = id("other");

  // The page that goes: a question left open, a terminal with a remote forward, and the SFTP
  // page's session (its settings registered first, as that page does).
  ASSERT_EQ(from(gone, "connect_ssh", {{"config", key_config(sshd, asked, key_)}}), question);
  ASSERT_EQ(from(gone, "connect_ssh", {{"config", key_config(sshd, term, key_)}}), question);
  ASSERT_EQ(from(gone, "confirm_connection", {{"id", term}, {"addToKnownHosts", true}}),
            "connected");
  const uint16_t remote = free_port();
  ASSERT_EQ(from(gone, "start_remote_forward",
                 {{"id", term},
                  {"remotePort", remote},
                  {"destHost", "127.0.0.1"},
                  {"destPort", echo.port()}}),
            "null");
  ASSERT_EQ(from(gone, "register_session_config", {{"config", key_config(sshd, sftp, key_)}}),
            "null");
  ASSERT_EQ(from(gone, "connect_ssh", {{"config", key_config(sshd, sftp, key_)}}), "connected");
  ASSERT_TRUE(call("sftp_list_dir", {{"id", sftp}, {"path", "/"}}).ok());
  // The page that stays.
  ASSERT_EQ(from(stays, "connect_ssh", {{"config", key_config(sshd, other, key_)}}), "connected");
  ASSERT_TRUE(eventually([&] { return sshd.connection_pids().size() == 4; }))
      << sshd.connection_pids().size();

  end_page(gone);
  EXPECT_EQ(from(stays, "confirm_connection", {{"id", asked}, {"addToKnownHosts", false}}),
            "error: No pending verification");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }))
      << sshd.connection_pids().size();
  EXPECT_TRUE(eventually([&] { return can_listen(remote); }));
  for (const auto& sid : {term, sftp, asked})
    EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false") << sid;
  EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sftp}, {"path", "/"}})), "error: Not connected");
  EXPECT_TRUE(active(term).empty());
  EXPECT_EQ(from(stays, "write_ssh", {{"id", other}, {"data", "echo page-$((3+4))\n"}}), "null");
  EXPECT_NE(shell_until(other, "page-7").find("page-7"), std::string::npos);

  // Connected for the page after it went: the session does not stay.
  const std::string late = id("late");
  EXPECT_EQ(from(gone, "connect_ssh", {{"config", key_config(sshd, late, key_)}}),
            "error: The page that opened the connection has gone");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", late}})), "false");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }));
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", other}})), "null");
}

// The forwards of a host id run in one session of the app, whichever window started them: the
// page that connected it and the page that joined it can both go, and the forwards relay on and
// stay listed until a later page stops them.
TEST_F(ForwardTest, ForwardsOfTwoPagesOnOneHostOutliveBothPages) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  TcpServer echo(TcpServer::Mode::Echo);
  std::string key_terminal = login(sshd, "key");  // remembers the host key
  ASSERT_EQ(answer(call("disconnect_ssh", {{"id", key_terminal}})), "null");
  auto first = std::make_shared<PageScope>();
  auto second = std::make_shared<PageScope>();
  auto third = std::make_shared<PageScope>();
  const std::string host = id("host");
  const uint16_t local1 = free_port(), local2 = free_port(), remote2 = free_port();
  auto start_from = [&](const PageRef& page, const char* command, const char* key, uint16_t port) {
    return from(page, command,
                {{"id", host}, {key, port}, {"destHost", "127.0.0.1"}, {"destPort", echo.port()}});
  };
  auto stop_from = [&](const PageRef& page, const char* command, const char* key, uint16_t port) {
    return from(page, command, {{"id", host}, {key, port}});
  };
  // Each page registers the host's settings before it starts, as the forwarding view does.
  for (const PageRef& page : {first, second})
    ASSERT_EQ(from(page, "register_session_config", {{"config", key_config(sshd, host, key_)}}),
              "null");
  ASSERT_EQ(start_from(first, "start_local_forward", "localPort", local1), "null");
  ASSERT_EQ(start_from(second, "start_local_forward", "localPort", local2), "null");
  ASSERT_EQ(start_from(second, "start_remote_forward", "remotePort", remote2), "null");
  const SshSessionRef shared = session(host);
  std::vector<std::string> listed = {"Local " + std::to_string(local1),
                                     "Local " + std::to_string(local2),
                                     "Remote " + std::to_string(remote2)};
  std::sort(listed.begin(), listed.end());
  auto listed_now = [&] {
    std::vector<std::string> now = active(host);
    std::sort(now.begin(), now.end());
    return now;
  };

  for (const PageRef& page : {first, second}) {
    end_page(page);
    // The page's end took nothing out of the map, so nothing of the host's session is closed.
    EXPECT_TRUE(state().sessions->get(host) == shared);
    for (uint16_t port : {local1, local2, remote2}) {
      TcpClient c;
      ASSERT_TRUE(c.connect(port)) << port;
      EXPECT_EQ(c.echo("relayed"), "relayed") << port;
    }
    EXPECT_EQ(listed_now(), listed);
    EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }))
        << sshd.connection_pids().size();
  }

  // A page that came later stops them: each port is free once its stop has answered.
  EXPECT_EQ(stop_from(third, "stop_local_forward", "localPort", local1), "null");
  EXPECT_TRUE(can_listen(local1));
  EXPECT_EQ(stop_from(third, "stop_local_forward", "localPort", local2), "null");
  EXPECT_TRUE(can_listen(local2));
  EXPECT_EQ(stop_from(third, "stop_remote_forward", "remotePort", remote2), "null");
  EXPECT_TRUE(can_listen(remote2));
  EXPECT_TRUE(active(host).empty());
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", host}})), "null");
}

TEST_F(ForwardTest, RemotePortZeroRoutesThePortTheServerChose) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "zero");
  TcpServer echo(TcpServer::Mode::Echo);
  ASSERT_EQ(start_remote(sid, 0, echo.port()), "null");
  EXPECT_EQ(active(sid), std::vector<std::string>{"Remote 0"});
  uint16_t chosen = 0;
  {
    auto map = session(sid)->remote_forwards->try_lock();
    ASSERT_TRUE(map);
    chosen = (**map).at(0).bound_port;
  }
  ASSERT_NE(chosen, 0);
  TcpClient c;
  ASSERT_TRUE(c.connect(chosen));
  EXPECT_EQ(c.echo("chosen port"), "chosen port");
  EXPECT_EQ(stop("stop_remote_forward", "remotePort", sid, 0), "null");
  EXPECT_TRUE(eventually([&] { return can_listen(chosen); }));
}

TEST_F(ForwardTest, ActiveListGroupsBySessionAndSkipsABusyMap) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "list");
  EXPECT_TRUE(active(sid).empty());
  TcpServer echo(TcpServer::Mode::Echo);
  uint16_t a = free_port(), b = free_port(), r = free_port();
  ASSERT_EQ(start_remote(sid, r, echo.port()), "null");
  ASSERT_EQ(start_local(sid, a, echo.port()), "null");
  ASSERT_EQ(start_local(sid, b, echo.port()), "null");
  auto listed = active(sid);
  ASSERT_EQ(listed.size(), 3u);
  std::sort(listed.begin(), listed.begin() + 2);
  std::vector<std::string> locals{"Local " + std::to_string(a), "Local " + std::to_string(b)};
  std::sort(locals.begin(), locals.end());
  EXPECT_EQ(listed,
            (std::vector<std::string>{locals[0], locals[1], "Remote " + std::to_string(r)}));

  // While a start or stop holds the local map, the list leaves it out instead of waiting.
  auto held = session(sid)->local_forwards->try_lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(active(sid), std::vector<std::string>{"Remote " + std::to_string(r)});
  held.reset();
  EXPECT_EQ(active(sid).size(), 3u);
}

TEST_F(ForwardTest, BackPressureBoundsWhatWaitsForASlowSide) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "slow");

  // Towards a client that does not read: the destination can hand over only a bounded amount.
  const uint64_t total = 96ull << 20;
  TcpServer source(TcpServer::Mode::Source, 0, total);
  uint16_t down = free_port();
  ASSERT_EQ(start_local(sid, down, source.port()), "null");
  TcpClient reader;
  ASSERT_TRUE(reader.connect(down));
  std::this_thread::sleep_for(3s);
  uint64_t stalled = source.sent();
  EXPECT_LT(stalled, 40ull << 20) << "bytes taken from the destination while nobody read";
  std::string got = reader.recv_exact(total, 120s);
  ASSERT_EQ(got.size(), total);
  bool same = true;
  for (uint64_t i = 0; i < total && same; ++i) same = got[i] == source_byte(i);
  EXPECT_TRUE(same);

  // Towards a destination that does not read: the client's sending stalls.
  TcpServer hold(TcpServer::Mode::Hold);
  uint16_t up = free_port();
  ASSERT_EQ(start_local(sid, up, hold.port()), "null");
  TcpClient writer;
  ASSERT_TRUE(writer.connect(up));
  EXPECT_FALSE(writer.send_all(std::string(96u << 20, 'x'), 4s)) << "96 MiB went into a void";

  // Meanwhile the shell of the same connection answers.
  ASSERT_TRUE(call("write_ssh", {{"id", sid}, {"data", "echo still-$((40+2))\n"}}).ok());
  EXPECT_NE(shell_until(sid, "still-42").find("still-42"), std::string::npos);
}

// A listener that runs out of descriptors goes on once some are free again.
TEST_F(ForwardTest, ListenerOutlivesRunningOutOfDescriptors) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  // A session without a shell, so that nothing else of the program runs meanwhile (the
  // sanitizers' own checks need a descriptor now and then).
  ASSERT_EQ(answer(call("disconnect_ssh", {{"id", login(sshd, "fds-terminal")}})), "null");
  std::string sid = id("fds");
  ASSERT_TRUE(call("register_session_config", {{"config", key_config(sshd, sid, key_)}}).ok());
  TcpServer echo(TcpServer::Mode::Echo);
  uint16_t port = free_port();
  ASSERT_EQ(start_local(sid, port, echo.port()), "null");

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  TcpClient c;
  std::vector<int> filler;
  {
    // The client's socket first, then every descriptor left below a lowered limit.
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(probe) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ::close(filler.back());  // room for the client's socket
    filler.pop_back();
    ASSERT_TRUE(c.connect(port));
    std::this_thread::sleep_for(500ms);  // the listener meets EMFILE a few times
    EXPECT_EQ(echo.connections(), 0) << "the connection was taken before descriptors were free";
  }
  for (int fd : filler) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(c.echo("served at last", 10s), "served at last");
  EXPECT_EQ(active(sid), std::vector<std::string>{"Local " + std::to_string(port)});
}

// This process's TCP sockets, as descriptor numbers, whose local or remote port is one of
// `local` or `remote` (from /proc/net/tcp and /proc/self/fd).
std::vector<int> tcp_socket_fds(const std::set<uint16_t>& local, const std::set<uint16_t>& remote) {
  std::set<std::string> inodes;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    auto port = [](const std::string& a) {
      return static_cast<uint16_t>(std::stoul(a.substr(a.find(':') + 1), nullptr, 16));
    };
    if (local.count(port(from)) || remote.count(port(to))) inodes.insert(inode);
  }
  std::vector<int> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.starts_with("socket:[") && inodes.count(target.substr(8, target.size() - 9))) {
      fds.push_back(std::stoi(e.path().filename().string()));
    }
  }
  return fds;
}

// The descriptor numbers a process holds, as "0 1 2".
std::string open_fds(pid_t pid) {
  std::set<int> fds;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(e.path().filename().string()));
  }
  std::string out;
  for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
  return out;
}

int failing_close_range(unsigned int, unsigned int, int) {
  errno = ENOSYS;  // as on kernels before 5.11
  return -1;
}

TEST_F(ForwardTest, NoDescriptorOfForwardsOrConnectionsReachesAStartedShell) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "descriptors");
  TcpServer echo(TcpServer::Mode::Echo);
  uint16_t port = free_port(), remote_port = free_port();
  ASSERT_EQ(start_local(sid, port, echo.port()), "null");
  ASSERT_EQ(start_remote(sid, remote_port, echo.port()), "null");
  TcpClient local_client, remote_client;
  ASSERT_TRUE(local_client.connect(port));
  EXPECT_EQ(local_client.echo("one"), "one");  // the accepted socket and its relay are up
  ASSERT_TRUE(remote_client.connect(remote_port));
  EXPECT_EQ(remote_client.echo("two"), "two");  // and the remote forward's destination socket

  // The listener, the accepted connection, the SSH connection and the connection to the remote
  // forward's destination are close-on-exec from their creation.
  std::vector<int> ours = tcp_socket_fds({port}, {sshd.port(), echo.port()});
  EXPECT_GE(ours.size(), 4u);
  for (int fd : ours) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }

  // A shell started now holds 0 to 2 only, also where close_range fails.
  for (bool close_range_fails : {false, true}) {
    SCOPED_TRACE(close_range_fails ? "close_range fails" : "close_range works");
    set_close_range_for_tests(close_range_fails ? &failing_close_range : nullptr);
    Result<PtyPair> pair = open_pty_pair(80, 24);
    ASSERT_TRUE(pair.ok()) << pair.error();
    Result<StartedChild> shell =
        start_in_pty(*pair, {"/bin/sh", {"sh", "-c", "sleep 30"}, {"PATH=/usr/bin:/bin"}, {}});
    set_close_range_for_tests(nullptr);
    ASSERT_TRUE(shell.ok()) << shell.error();
    // Right after the exec the dynamic loader briefly holds a library open (fd 3); an inherited
    // descriptor stays for the process's life, so the listing is read until it settles.
    std::string fds = open_fds(shell->pid);
    for (auto until = std::chrono::steady_clock::now() + 5s;
         fds != "0 1 2" && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      fds = open_fds(shell->pid);
    }
    EXPECT_EQ(fds, "0 1 2");
    ::kill(shell->pid, SIGKILL);
    ::waitpid(shell->pid, nullptr, 0);
  }
}

}  // namespace
}  // namespace mk::test
