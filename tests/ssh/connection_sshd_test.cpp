// The connection engine against a real OpenSSH sshd on loopback: channel kinds (direct-tcpip),
// remote forwards and the queue of channels the server opens for them, back-pressure through
// the SSH window (also for a command writing both streams), a close that does not wait behind a
// write the server never takes, and libssh's memory left as the loader mapped it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "lib/unique_fd.hpp"
#include "ssh/session/connection.hpp"
#include "ssh/session/socket_read_ahead.hpp"
#include "ssh/session_support.hpp"
#include "support/files.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// ---- loopback TCP ----

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A listener on 127.0.0.1 at a port the system picks.
UniqueFd listen_loopback(uint16_t& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = loopback(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  if (::listen(fd.get(), 8) != 0) return {};
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A port that nothing listens on right now.
uint16_t free_port() {
  uint16_t port = 0;
  listen_loopback(port);  // closed again at once
  return port;
}

UniqueFd connect_loopback(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = loopback(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  return fd;
}

bool readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

UniqueFd accept_within(int listener, std::chrono::milliseconds limit) {
  if (!readable(listener, limit)) return {};
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// Reads from a socket until `want` bytes came, the peer closed or 10 s passed.
std::string read_socket(int fd, size_t want) {
  std::string out;
  char buf[4096];
  while (out.size() < want && readable(fd, 10s)) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// ---- channels ----

// Data from `rx` until `want` bytes came or the stream ended.
asio::awaitable<std::string> read_channel(std::shared_ptr<ChannelInbox> rx, size_t want) {
  std::string out;
  std::deque<ChannelMsg> batch;
  while (out.size() < want) {
    batch.clear();
    if (!co_await rx->next(batch)) break;
    bool ended = false;
    for (const ChannelMsg& m : batch) {
      if (m.kind == ChannelMsg::Kind::Data) out += m.bytes;
      if (m.kind == ChannelMsg::Kind::Eof || m.kind == ChannelMsg::Kind::Close ||
          m.kind == ChannelMsg::Kind::EndOfStream) {
        ended = true;
      }
    }
    if (ended) break;
  }
  co_return out;
}

// ---- libssh's mappings ----

// libssh's lines of /proc/self/maps: its address ranges and their protection.
std::vector<std::string> libssh_maps() {
  std::ifstream in("/proc/self/maps");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find("/libssh.so") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// As the loader left them: taken before any test of this program has connected.
const std::vector<std::string> libssh_maps_at_start = libssh_maps();

asio::awaitable<std::shared_ptr<SshConnection>> connection_of(SshSessionRef session) {
  auto h = co_await session->handle->lock();
  co_return *h;
}

class ConnectionSshdTest : public SshTest {
 protected:
  // Replaces the remote shell with a program that never reads, on a raw terminal: in canonical
  // mode the terminal would discard a long line's overflow, so a paste could drain instead of
  // filling the SSH window. Waits until the shell has taken the whole line.
  void start_non_reader(const std::string& sid) {
    ASSERT_EQ(answer(call("write_ssh", {{"id", sid},
                                        {"data",
                                         "stty raw -echo; printf 'NON-%s\\n' READER; "
                                         "exec sleep 600\n"}})),
              "null");
    ASSERT_NE(shell_until(sid, "NON-READER").find("NON-READER"), std::string::npos);
  }

  // A key login (with its shell) and its connection.
  std::shared_ptr<SshConnection> login(SshdServer& sshd, const std::string& sid) {
    auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    EXPECT_EQ(connect_trusting(key_config(sshd, sid, key)), "connected");
    auto session = state().sessions->get(sid);
    if (!session) return nullptr;
    return run(connection_of(*session));
  }
};

TEST_F(ConnectionSshdTest, DirectTcpipChannelsCarryBothWaysAndARefusalIsAnError) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto conn = login(sshd, id("direct"));
  ASSERT_TRUE(conn);

  uint16_t port = 0;
  UniqueFd listener = listen_loopback(port);
  ASSERT_TRUE(listener);
  auto opened = run(conn->open_channel(DirectTcpip{"127.0.0.1", port, "127.0.0.1", 40001}));
  ASSERT_TRUE(opened) << opened.error();
  UniqueFd peer = accept_within(listener.get(), 10s);
  ASSERT_TRUE(peer);

  // libssh's reads go through the read-ahead (else each 4 KiB costs a poll and a read).
  EXPECT_TRUE(ReadAhead::active());
  EXPECT_TRUE(run(opened->tx->write("ping\n")));
  EXPECT_EQ(read_socket(peer.get(), 5), "ping\n");
  ASSERT_EQ(::write(peer.get(), "pong\n", 5), 5);
  EXPECT_EQ(run(read_channel(opened->rx, 5)), "pong\n");
  // The far side ends: the channel ends for its reader.
  peer.reset();
  EXPECT_EQ(run(read_channel(opened->rx, 1)), "");

  // Nothing listens there: the server refuses the channel.
  auto refused = run(conn->open_channel(DirectTcpip{"127.0.0.1", free_port(), "127.0.0.1", 1}));
  EXPECT_FALSE(refused);
}

TEST_F(ConnectionSshdTest, RemoteForwardsQueueTheServersChannelsForTheirListener) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto conn = login(sshd, id("remote"));
  ASSERT_TRUE(conn);

  // A listening forward: each connection to the server's port comes as one channel.
  const uint16_t port = free_port();
  auto listener = run(conn->listen_forwarded(port));
  auto bound = run(conn->request_remote_forward("127.0.0.1", port));
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound.value(), port);
  for (std::string word : {"one", "two"}) {
    UniqueFd client = connect_loopback(port);
    ASSERT_TRUE(client);
    auto fc = run(listener->accept());
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->bound_port, port);
    EXPECT_EQ(fc->origin_address, "127.0.0.1");
    ASSERT_EQ(::write(client.get(), word.data(), word.size()), static_cast<ssize_t>(word.size()));
    EXPECT_EQ(run(read_channel(fc->channel.rx, word.size())), word);
    EXPECT_TRUE(run(fc->channel.tx->write(word + "!")));
    EXPECT_EQ(read_socket(client.get(), word.size() + 1), word + "!");
  }
  // A forward nobody listens for: the server's channel is refused and its client let go.
  const uint16_t unheard = free_port();
  ASSERT_TRUE(run(conn->request_remote_forward("127.0.0.1", unheard)));
  UniqueFd orphan = connect_loopback(unheard);
  ASSERT_TRUE(orphan);
  EXPECT_EQ(read_socket(orphan.get(), 1), "");

  // Cancelled: the server stops listening.
  asio::co_spawn(Runtime::get().executor(), conn->cancel_remote_forward("127.0.0.1", port),
                 asio::use_future)
      .get();
  EXPECT_TRUE(eventually([&] { return !connect_loopback(port); }));

  // A port the server cannot listen on is refused with the request's text.
  uint16_t taken = 0;
  UniqueFd holder = listen_loopback(taken);
  auto busy = run(conn->request_remote_forward("127.0.0.1", taken));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "The request was rejected by the other party");

  // The connection ends: the listener learns it, requests answer their closed-connection text.
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", id("remote")}})), "null");
  EXPECT_FALSE(run(listener->accept()));
  auto late = run(conn->request_remote_forward("127.0.0.1", port));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error() == "Channel send error" || late.error() == "Disconnected")
      << late.error();
}

TEST_F(ConnectionSshdTest, AReaderThatStopsStallsTheServerAndMemoryStaysBounded) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto conn = login(sshd, id("stall"));
  ASSERT_TRUE(conn);

  TempDir dir("mk-stall");
  const std::filesystem::path marker = dir.path() / "written";
  constexpr size_t kTotal = 16u << 20;
  auto ch = run(conn->open_exec_channel(
      "head -c " + std::to_string(kTotal) + " /dev/zero && touch " + marker.string(), false));
  ASSERT_TRUE(ch) << ch.error();

  // Nobody reads: what is queued stops growing near the inbox's limit, and the command cannot
  // finish writing because the server has no window left.
  const size_t bound = ChannelInbox::kHighWater + (2u << 20);
  size_t before = 0;
  ASSERT_TRUE(eventually(
      [&] {
        size_t now = ch->rx->queued_bytes();
        bool settled = now >= ChannelInbox::kHighWater && now == before;
        before = now;
        std::this_thread::sleep_for(300ms);
        return settled;
      },
      90s));  // the remote login shell may be slow to start the command
  std::this_thread::sleep_for(1s);
  EXPECT_LE(ch->rx->queued_bytes(), bound);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // Reading again lets every byte through, and the command ends.
  EXPECT_EQ(run(read_channel(ch->rx, kTotal)).size(), kTotal);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
}

TEST_F(ConnectionSshdTest, AStalledChannelWritingBothStreamsStaysBoundedAndTheConnectionLives) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto conn = login(sshd, id("stall2"));
  ASSERT_TRUE(conn);

  // 32 KiB of stdout and a byte of stderr a round, each round counted, until a write fails or
  // 64 MiB are out; then the marker.
  TempDir dir("mk-stall2");
  const std::filesystem::path rounds = dir.path() / "rounds", ended = dir.path() / "ended";
  constexpr int kRound = 32768, kRounds = 2048;
  auto ch = run(conn->open_exec_channel("(i=0; while [ $i -lt " + std::to_string(kRounds) +
                                            " ]; do head -c " + std::to_string(kRound) +
                                            " /dev/zero || exit; printf e >&2 || exit; i=$((i+1)); "
                                            "echo $i > " +
                                            rounds.string() + "; done); touch " + ended.string(),
                                        false));
  ASSERT_TRUE(ch) << ch.error();

  // Nobody reads. What the command gets out stays near what the inbox and the SSH window hold
  // (the channel is given up once libssh holds far more than the window), not all of it.
  constexpr size_t kBound = 24u << 20;
  auto written = [&] { return std::atoi(read_text_file(rounds).c_str()) * size_t{kRound}; };
  ASSERT_TRUE(
      eventually([&] { return std::filesystem::exists(ended) || written() > kBound; }, 90s));
  EXPECT_LE(written(), kBound);
  EXPECT_TRUE(std::filesystem::exists(ended));

  // The connection still carries other channels.
  auto other = run(conn->open_exec_channel("printf alive", false));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(run(read_channel(other->rx, 5)), "alive");
}

TEST_F(ConnectionSshdTest, AConnectionLeavesLibsshsPagesAsTheLoaderMappedThem) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  ASSERT_FALSE(libssh_maps_at_start.empty());
  {
    auto conn = login(sshd, id("maps"));
    ASSERT_TRUE(conn);
    EXPECT_TRUE(ReadAhead::active());
    constexpr size_t kTotal = 4u << 20;  // many reads through the read-ahead
    auto ch =
        run(conn->open_exec_channel("head -c " + std::to_string(kTotal) + " /dev/zero", false));
    ASSERT_TRUE(ch) << ch.error();
    EXPECT_EQ(run(read_channel(ch->rx, kTotal)).size(), kTotal);
  }
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", id("maps")}})), "null");

  EXPECT_EQ(libssh_maps(), libssh_maps_at_start);
  // Every page libssh could write at the start still takes a write: its own first byte, written
  // back (the kernel refuses a write to a read-only page instead of ending the process).
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  size_t writable = 0;
  for (const std::string& line : libssh_maps_at_start) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms), 3) << line;
    if (perms[1] != 'w') continue;
    for (uintptr_t at = from; at < to; at += page) {
      char byte = *reinterpret_cast<const volatile char*>(at);
      iovec local{&byte, 1};
      iovec remote{reinterpret_cast<void*>(at), 1};
      EXPECT_EQ(::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0), 1)
          << "page " << std::hex << at << " of " << line << ": " << std::strerror(errno);
      ++writable;
    }
  }
  EXPECT_GT(writable, 0u);
}

TEST_F(ConnectionSshdTest, DisconnectDoesNotWaitBehindAWriteTheServerNeverTakes) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("paste");
  Json cfg = key_config(sshd, sid, key);
  ASSERT_EQ(connect_trusting(cfg), "connected");
  start_non_reader(sid);

  // A 16 MiB paste into a program that never reads: the write waits for the window.
  auto paste = std::async(std::launch::async, [&] {
    return answer(call("write_ssh", {{"id", sid}, {"data", std::string(16u << 20, 'a')}}));
  });
  ASSERT_EQ(paste.wait_for(3s), std::future_status::timeout) << paste.get();

  // A limit far above the expected instant, only so a hang fails instead of blocking the run.
  auto closing = std::async(std::launch::async, [&] {
    return answer(call("disconnect_ssh", {{"id", sid}}));
  });
  ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "disconnect_ssh hangs";
  EXPECT_EQ(closing.get(), "null");
  ASSERT_EQ(paste.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(paste.get(), "error: channel closed");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }));

  // A new connect on the id leaves exactly one connection.
  ASSERT_EQ(connect_trusting(cfg), "connected");
  start_non_reader(sid);
  auto second = std::async(std::launch::async, [&] {
    return answer(call("write_ssh", {{"id", sid}, {"data", std::string(16u << 20, 'b')}}));
  });
  ASSERT_EQ(second.wait_for(3s), std::future_status::timeout);
  ASSERT_EQ(connect_trusting(cfg), "connected");
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(second.get(), "error: channel closed");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }))
      << sshd.connection_pids().size();
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
}

}  // namespace
}  // namespace mk::test
