// The test sshd itself: OpenSSH's own client logs in with a fixture key, a swapped host key
// shows a new fingerprint, and stop() ends the session processes.
#include <gtest/gtest.h>

#include <thread>

#include "support/run_process.hpp"
#include "support/sshd_fixture.hpp"

namespace mk::test {
namespace {

ProcessResult openssh_run(const SshdServer& sshd, const ClientKey& key, const std::string& cmd) {
  return run_process({"ssh", "-F", "/dev/null", "-i", key.private_key.string(), "-o",
                      "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                      "-o", "UserKnownHostsFile=/dev/null", "-p", std::to_string(sshd.port()),
                      sshd.key_user() + "@" + sshd.host(), cmd});
}

TEST(SshdFixture, OpenSshClientLogsInWithFixtureKey) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  auto r = openssh_run(sshd, key, "true");
  EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << sshd.log();
  EXPECT_TRUE(sshd.wait_log("Accepted publickey for " + sshd.key_user()));

  // A key that is not authorized is refused.
  auto stranger = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh, "", false);
  EXPECT_NE(openssh_run(sshd, stranger, "true").exit_code, 0);
}

TEST(SshdFixture, ReplacedHostKeyServesOnSamePort) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto port = sshd.port();
  auto before = sshd.host_key_fingerprint();
  ASSERT_EQ(before.size(), 50u);
  ASSERT_TRUE(sshd.replace_host_key(KeyType::Ecdsa)) << sshd.why();
  EXPECT_EQ(sshd.port(), port);
  EXPECT_NE(sshd.host_key_fingerprint(), before);
  EXPECT_TRUE(sshd.host_key_text().starts_with("ecdsa-sha2-nistp256 "));
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  EXPECT_EQ(openssh_run(sshd, key, "true").exit_code, 0) << sshd.log();
}

TEST(SshdFixture, StopEndsSessionProcesses) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  // A long session in the background; wait until sshd serves it.
  std::thread client([&] { openssh_run(sshd, key, "sleep 600"); });
  ASSERT_TRUE(sshd.wait_log("Starting session: command"));
  auto sessions = sshd.connection_pids();
  ASSERT_EQ(sessions.size(), 1u);
  sshd.pause();
  sshd.resume();
  sshd.stop();
  client.join();  // the client ends because its server side is gone
  EXPECT_FALSE(process_alive(sessions[0]));
  EXPECT_FALSE(sshd.running());
}

TEST(SshdFixture, TestUsersExistWhenRoot) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  if (::geteuid() != 0) GTEST_SKIP() << "password users need root";
  EXPECT_FALSE(sshd.password_user().empty());
  EXPECT_GE(sshd.password().size(), 16u);
  EXPECT_FALSE(sshd.empty_password_user().empty());
}

}  // namespace
}  // namespace mk::test
