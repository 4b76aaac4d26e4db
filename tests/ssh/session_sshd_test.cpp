// SSH sessions against a real OpenSSH sshd on loopback: host keys, authentication, the shell
// stream, close and replacement, time limits, on-demand sessions and remote commands.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "lib/json.hpp"
#include "lib/unique_fd.hpp"
#include "ssh/session/known_hosts.hpp"
#include "ssh/session/on_demand.hpp"
#include "ssh/session_support.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class SshSessionTest : public SshTest {};

TEST_F(SshSessionTest, HostKeyQuestionConfirmRememberAndMismatch) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("hk");
  Json cfg = key_config(sshd, sid, key);
  const std::string question =
      "verification_needed:" + sshd.host_key_fingerprint() + " " + sshd.host_key_type();
  ASSERT_EQ(sshd.host_key_fingerprint().size(), 50u);

  // Declined by disconnect_ssh: no session, and the question is gone.
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})), question);
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  EXPECT_EQ(answer(call("confirm_connection", {{"id", sid}, {"addToKnownHosts", true}})),
            "error: No pending verification");

  // Accepted once: connected, nothing written; the next connect asks again.
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})), question);
  EXPECT_EQ(answer(call("confirm_connection", {{"id", sid}, {"addToKnownHosts", false}})),
            "connected");
  EXPECT_FALSE(std::filesystem::exists(known_hosts_file()));
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "true");

  // Accepted and remembered: the file holds the key; a reconnect asks nothing.
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})), question);
  EXPECT_EQ(answer(call("confirm_connection", {{"id", sid}, {"addToKnownHosts", true}})),
            "connected");
  std::string host_id = "127.0.0.1:" + std::to_string(sshd.port());
  Json file = Json::parse(read_file(known_hosts_file()));
  EXPECT_EQ(file[host_id]["fingerprint_sha256"], sshd.host_key_fingerprint());
  EXPECT_EQ(file[host_id]["public_key_openssh"], sshd.host_key_text());
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})), "connected");

  // A changed host key is refused with the mismatch text.
  std::string old_fp = sshd.host_key_fingerprint();
  ASSERT_TRUE(sshd.replace_host_key(KeyType::Ecdsa)) << sshd.why();
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})),
            "error: Host key mismatch for " + host_id + " (known=" + old_fp +
                ", got=" + sshd.host_key_fingerprint() + ")");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
}

// The question names the key's type as `ssh-keygen -l` does, after the fingerprint.
TEST_F(SshSessionTest, HostKeyQuestionNamesTheKeyType) {
  const std::pair<KeyType, std::string> cases[] = {{KeyType::Ed25519, "ED25519"},
                                                   {KeyType::Rsa, "RSA"}};
  for (const auto& [type, label] : cases) {
    SCOPED_TRACE(label);
    SshdServer sshd({.host_key = type});
    MK_SKIP_WITHOUT_SSHD(sshd);
    ASSERT_EQ(sshd.host_key_type(), label);
    auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    const std::string sid = id("type-" + label);
    EXPECT_EQ(answer(call("connect_ssh", {{"config", key_config(sshd, sid, key)}})),
              "verification_needed:" + sshd.host_key_fingerprint() + " " + label);
    EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  }
}

TEST_F(SshSessionTest, AuthenticationByPasswordKeysAndTheirErrors) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  struct KeyCase {
    KeyType type;
    KeyFormat format;
  } keys[] = {
      {KeyType::Ed25519, KeyFormat::OpenSsh}, {KeyType::Rsa, KeyFormat::OpenSsh},
      {KeyType::Ecdsa, KeyFormat::OpenSsh},   {KeyType::Rsa, KeyFormat::Pkcs8},
      {KeyType::Ecdsa, KeyFormat::Pkcs8},     {KeyType::Ed25519, KeyFormat::Pkcs8},
      {KeyType::Rsa, KeyFormat::Pem},         {KeyType::Ecdsa, KeyFormat::Pem},
      {KeyType::Ed25519, KeyFormat::PpkV2},   {KeyType::Rsa, KeyFormat::PpkV3},
  };
  int n = 0;
  for (const auto& k : keys) {
    auto key = sshd.make_client_key(k.type, k.format);
    std::string sid = id("key" + std::to_string(n++));
    // Blanks around the path are trimmed; the method "password" does not beat a key path.
    Json cfg = config(sshd, sid, sshd.key_user(),
                      {{"method", "password"},
                       {"password", "unused"},
                       {"key_path", "  " + key.private_key.string() + "\t"}});
    EXPECT_EQ(connect_trusting(cfg), "connected") << key.private_key << "\n" << sshd.log();
    (void)call("disconnect_ssh", {{"id", sid}});
  }

  // Failures that never reach the server's verdict, and one that does.
  auto encrypted = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh, "secret");
  auto stranger = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh, "", false);
  struct Case {
    Json extra;
    std::string want;  // prefix of the answer
  } cases[] = {
      {{{"key_path", (sshd.dir() / "missing_key").string()}}, "error: No such file or directory"},
      {{{"key_path", encrypted.private_key.string()}}, "error: "},
      {{{"method", "key"}}, "error: key_path is required for key auth"},
      {{{"key_path", "   "}}, "error: key_path is required for key auth"},
      {{{"method", "password"}, {"password", " \t "}},
       "error: password is required for password auth"},
      {{{"key_path", stranger.private_key.string()}, {"password", "x"}}, "error: SSH auth failed"},
  };
  for (const auto& c : cases) {
    std::string sid = id("bad" + std::to_string(n++));
    std::string got = connect_trusting(config(sshd, sid, sshd.key_user(), c.extra));
    EXPECT_TRUE(got.starts_with(c.want)) << got << " for " << to_text(c.extra);
    EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
  }
  // An encrypted key names the problem instead of asking for a passphrase.
  std::string enc = connect_trusting(
      config(sshd, id("enc"), sshd.key_user(), {{"key_path", encrypted.private_key.string()}}));
  EXPECT_NE(enc.find("ncrypt"), std::string::npos) << enc;

  if (sshd.password_user().empty()) GTEST_SKIP() << "password users need root";
  std::string pw = sshd.password();
  EXPECT_EQ(connect_trusting(config(sshd, id("pw"), sshd.password_user(), {{"password", pw}})),
            "connected");
  EXPECT_EQ(connect_trusting(config(sshd, id("pw2"), sshd.password_user(),
                                    {{"method", "password"}, {"password", pw + "x"}})),
            "error: SSH auth failed");
  if (!sshd.empty_password_user().empty()) {
    EXPECT_EQ(connect_trusting(config(sshd, id("none"), sshd.empty_password_user())), "connected");
  }
}

TEST_F(SshSessionTest, ShellStreamResizeOrderSplitCharacterAndExit) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("sh");
  ASSERT_EQ(connect_trusting(key_config(sshd, sid, key)), "connected");
  auto write = [&](const std::string& data) {
    return answer(call("write_ssh", {{"id", sid}, {"data", data}}));
  };

  EXPECT_EQ(write("echo T=$TERM; stty size\n"), "null");
  EXPECT_NE(shell_until(sid, "24 80").find("T=xterm-256color"), std::string::npos);
  EXPECT_EQ(answer(call("resize_ssh", {{"id", sid}, {"rows", 40}, {"cols", 100}})), "null");
  write("stty size\n");
  EXPECT_NE(shell_until(sid, "40 100").find("40 100"), std::string::npos);

  // Keystrokes sent one by one without waiting keep their order.
  std::vector<std::future<Result<Json>>> pending;
  for (char c : std::string("echo K$((6*7))Z\n")) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    pending.push_back(p->get_future());
    w().d.dispatch(
        Call{"write_ssh", {{"id", sid}, {"data", std::string(1, c)}}, false, [p](Result<Json> r) {
               p->set_value(std::move(r));
             }});
  }
  for (auto& f : pending) EXPECT_EQ(answer(f.get()), "null");
  EXPECT_NE(shell_until(sid, "K42Z").find("K42Z"), std::string::npos);

  // Standard error shares the stream; a character cut between two writes arrives whole.
  write("echo E1 1>&2; printf 'S:\\344'; sleep 0.5; printf '\\270\\255:E\\n'\n");
  std::string split = shell_until(sid, "S:\xE4\xB8\xAD:E");
  EXPECT_NE(split.find("E1"), std::string::npos);
  EXPECT_NE(split.find("S:\xE4\xB8\xAD:E"), std::string::npos) << split;
  EXPECT_EQ(split.find("\xEF\xBF\xBD"), std::string::npos);

  // The session leaves the map before the close event arrives.
  write("exit 3\n");
  auto closed = app().wait_event("ssh_close_" + sid, 20s);
  ASSERT_TRUE(closed);
  std::string reason = closed->payload.get<std::string>();
  EXPECT_TRUE(reason == "exit_status:3" || reason == "eof") << reason;
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
  EXPECT_EQ(write("x"), "null");
}

TEST_F(SshSessionTest, DisconnectEndsTheServerSideAndReplacementLeavesOneSession) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("rep");
  Json cfg = key_config(sshd, sid, key);
  ASSERT_EQ(connect_trusting(cfg), "connected");
  ASSERT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }));

  // Two connects on one id at once: exactly one session and one server connection stay.
  auto p1 = std::async(std::launch::async, [&] { return connect_trusting(cfg); });
  auto p2 = std::async(std::launch::async, [&] { return connect_trusting(cfg); });
  // The connect whose session was replaced while its shell was opening may fail; at least
  // one succeeds.
  std::string a1 = p1.get(), a2 = p2.get();
  EXPECT_TRUE(a1 == "connected" || a2 == "connected") << a1 << " / " << a2;
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }))
      << sshd.connection_pids().size();
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "true");

  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  EXPECT_TRUE(app().wait_event("ssh_close_" + sid, 20s));
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }));
  EXPECT_TRUE(sshd.wait_log("11: disconnect")) << sshd.log();
  // The settings went with the session.
  EXPECT_EQ(run(get_or_connect_session(app(), state(), sid)).error(), "Session config not found");
}

// The page listens for the new session as soon as it asks for it: a session replaced on its id,
// by a later connect or by one registered while another was connecting, sends nothing more on it
// (no close that would mark the live pane disconnected), and the live shell keeps working.
TEST_F(SshSessionTest, AReplacedSessionSendsNothingOnItsId) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("again");
  Json cfg = key_config(sshd, sid, key);
  auto closes = [&] {
    int n = 0;
    for (const auto& e : app().events()) n += e.name == "ssh_close_" + sid;
    return n;
  };
  int round = 0;
  auto live_round_trip = [&] {
    const std::string marker = "R" + std::to_string(++round) + "K";
    EXPECT_EQ(answer(call("write_ssh", {{"id", sid}, {"data", "echo " + marker + "$((1+1))\n"}})),
              "null");
    return shell_until(sid, marker + "2").find(marker + "2") != std::string::npos;
  };

  ASSERT_EQ(connect_trusting(cfg), "connected");
  ASSERT_TRUE(live_round_trip());
  ASSERT_EQ(connect_trusting(cfg), "connected");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }));
  EXPECT_TRUE(live_round_trip());
  EXPECT_EQ(closes(), 0);

  auto p1 = std::async(std::launch::async, [&] { return connect_trusting(cfg); });
  auto p2 = std::async(std::launch::async, [&] { return connect_trusting(cfg); });
  std::string a1 = p1.get(), a2 = p2.get();
  ASSERT_TRUE(a1 == "connected" || a2 == "connected") << a1 << " / " << a2;
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }));
  EXPECT_TRUE(live_round_trip());
  EXPECT_EQ(closes(), 0);

  // The live session's own end still gives its one close.
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  EXPECT_TRUE(app().wait_event("ssh_close_" + sid, 20s));
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().empty(); }));
  EXPECT_EQ(closes(), 1);
}

TEST_F(SshSessionTest, SilentServerTimesOutAndStoppedServerIsDetected) {
  // A listener that never answers: the TCP connect succeeds, the SSH banner never comes.
  UniqueFd silent(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent.get(), 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  Json cfg = {{"id", id("silent")},
              {"host", "127.0.0.1"},
              {"port", ntohs(addr.sin_port)},
              {"username", "nobody"}};
  EXPECT_EQ(answer(call("connect_ssh", {{"config", cfg}})), "error: Connect timeout");

  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("stop");
  ASSERT_EQ(connect_trusting(key_config(sshd, sid, key)), "connected");
  ASSERT_TRUE(eventually([&] { return !sshd.connection_pids().empty(); }));
  for (pid_t p : sshd.sshd_descendants()) ::kill(p, SIGSTOP);
  // Keepalives go unanswered: the connection ends well within the 30 s inactivity limit.
  auto closed = app().wait_event("ssh_close_" + sid, 60s);
  for (pid_t p : sshd.sshd_descendants()) ::kill(p, SIGCONT);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->payload, "disconnected");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
}

TEST_F(SshSessionTest, OnDemandSessionsAndRemoteCommands) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string sid = id("od");
  ASSERT_EQ(answer(call("register_session_config", {{"config", key_config(sshd, sid, key)}})),
            "null");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");

  // An unknown key is never trusted silently.
  std::string host_id = "127.0.0.1:" + std::to_string(sshd.port());
  auto refused = run(get_or_connect_session(app(), state(), sid));
  ASSERT_FALSE(refused);
  // The refusal says what works.
  EXPECT_EQ(refused.error(), "Host key not verified for " + host_id +
                                 ": connect a terminal to this host and accept and remember its "
                                 "key first");
  EXPECT_FALSE(std::filesystem::exists(known_hosts_file()));

  // Once a terminal connect has remembered the key, the on-demand connect works and is reused.
  ASSERT_EQ(connect_trusting(key_config(sshd, id("term"), key)), "connected");
  auto s1 = run(get_or_connect_session(app(), state(), sid));
  ASSERT_TRUE(s1) << s1.error();
  auto s2 = run(get_or_connect_session(app(), state(), sid));
  ASSERT_TRUE(s2);
  EXPECT_EQ(s1->session, s2->session);
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "true");

  struct Case {
    std::string command;
    std::string want;
  } cases[] = {
      {"printf '  o1\\n'; sleep 0.3; printf 'e2\\n' 1>&2; sleep 0.3; printf 'o3 \\n'",
       "o1\ne2\no3"},
      {"printf 'a\\377b'",
       "a\xEF\xBF\xBD"
       "b"},
      {"printf '   \\n'", ""},
      {"exit 7", ""},
  };
  for (const auto& c : cases) {
    auto out = run(exec_remote_command(s1->session, c.command));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out.value(), c.want) << c.command;
  }
  // The cap: exactly 262,144 bytes are kept whole; more stops just past it.
  auto exact = run(exec_remote_command(s1->session, "head -c 262144 /dev/zero | tr '\\0' a"));
  EXPECT_EQ(exact.value().size(), 262144u);
  auto big = run(exec_remote_command(s1->session, "head -c 3000000 /dev/zero | tr '\\0' a"));
  EXPECT_GT(big.value().size(), 262144u);
  EXPECT_LT(big.value().size(), 262144u + 262144u);

  // Once no lease is held, the app's session closes and its login ends; its settings stay, and
  // the next lease connects afresh.
  const SshSessionRef first = s1->session;
  ASSERT_TRUE(eventually([&] { return sshd.connection_pids().size() == 2; }));
  s1 = err("released");
  s2 = err("released");
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
  EXPECT_TRUE(eventually([&] { return sshd.connection_pids().size() == 1; }));
  s1 = run(get_or_connect_session(app(), state(), sid));
  ASSERT_TRUE(s1) << s1.error();
  EXPECT_NE(s1->session, first);

  // A disconnect takes the id's settings too, also those registered again after the connect.
  ASSERT_EQ(answer(call("register_session_config", {{"config", key_config(sshd, sid, key)}})),
            "null");
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  auto gone = run(exec_remote_command(s1->session, "true"));
  EXPECT_FALSE(gone);
  EXPECT_EQ(run(get_or_connect_session(app(), state(), sid)).error(), "Session config not found");
}

}  // namespace
}  // namespace mk::test
