// Sessions against a server that ends the connection at the first protocol fault (asyncssh):
// an idle session stays up on its keepalives, and SFTP commands that fail mid-transfer leave
// the connection, its shell and later commands working (nothing goes out on a closed channel),
// and so do commands closed at the output cap while they write both streams.
#include <algorithm>

#include "ssh/session/on_demand.hpp"
#include "ssh/session_support.hpp"
#include "support/files.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

class StrictServerTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    if (!server_.running()) GTEST_SKIP() << server_.why();
  }

  // A password login with a shell under a fresh id.
  std::string login(const std::string& name) {
    std::string sid = id(name);
    EXPECT_EQ(connect_trusting(strict_config(server_, sid)), "connected");
    return sid;
  }

  // The shell echoes `word` back, and the server has ended no connection.
  void expect_working(const std::string& sid, const std::string& word) {
    EXPECT_EQ(answer(call("write_ssh", {{"id", sid}, {"data", word + "\n"}})), "null");
    EXPECT_NE(shell_until(sid, word, 10s).find(word), std::string::npos);
    EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "true");
    EXPECT_EQ(server_.closed_connections(), "");
  }

  StrictSshd server_;
};

TEST_F(StrictServerTest, AnIdleSessionStaysUpOnItsKeepalives) {
  std::string sid = login("idle");
  // Eight probe intervals and more than the 30 s silence limit.
  std::this_thread::sleep_for(40s);
  expect_working(sid, "still-here");
}

TEST_F(StrictServerTest, FailingSftpCommandsLeaveTheConnectionWorking) {
  // Every read of *.long is answered with a byte more than asked: the client gives the channel
  // up while the server still sends the replies of the reads in flight.
  write_text_file(server_.root() / "big.long", std::string(8 << 20, 'x'));
  write_text_file(server_.root() / "plain.txt", "plain");
  TempDir local("mk-strict-local");
  std::string sid = login("sftp");
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    auto r =
        call("sftp_download",
             {{"id", sid}, {"remotePath", "/big.long"}, {"localPath", (local / "x").string()}});
    EXPECT_FALSE(r.ok());
  }
  expect_working(sid, "after-sftp");
  auto listing = call("sftp_list_dir", {{"id", sid}, {"path", "/"}});
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_NE(listing.value().dump().find("plain.txt"), std::string::npos);
  EXPECT_EQ(answer(call("sftp_read_file", {{"id", sid}, {"path", "/plain.txt"}})), "plain");
  EXPECT_EQ(server_.closed_connections(), "");
  (void)call("disconnect_ssh", {{"id", sid}});
}

TEST_F(StrictServerTest, CommandsCutAtTheOutputCapWhileWritingStderrLeaveTheConnectionWorking) {
  // "flood" writes 32 KiB to stdout and a byte to stderr until its channel closes: we close it at
  // the cap with its data still coming on both streams, and nothing may go out for it after.
  std::string sid = login("cap");
  auto session = run(get_or_connect_session(app(), state(), sid));
  ASSERT_TRUE(session) << session.error();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto out = run(exec_remote_output(session->session, "flood"));
    ASSERT_TRUE(out) << out.error() << "; the server: " << server_.closed_connections();
    EXPECT_TRUE(out->cut);
  }
  // Each close reached the server: its command has stopped.
  EXPECT_TRUE(eventually([&] {
    std::string ended = read_text_file(server_.root() / "flood.ended");
    return std::count(ended.begin(), ended.end(), '\n') == 3;
  }));
  expect_working(sid, "after-flood");
  auto later = run(exec_remote_command(session->session, "true"));
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later.value(), "");
  EXPECT_EQ(server_.closed_connections(), "");
  (void)call("disconnect_ssh", {{"id", sid}});
}

}  // namespace
}  // namespace mk::test
