#pragma once
// A private OpenSSH server for tests: /usr/sbin/sshd on 127.0.0.1 at a free port, with its own
// config, host key, PidFile, authorized_keys and log, in a temp folder. The machine's own sshd
// and its files are never touched.
//
//   mk::test::SshdServer sshd;              // starts at once
//   MK_SKIP_WITHOUT_SSHD(sshd);             // GTEST_SKIP (printing why) when it could not start
//   auto key = sshd.make_client_key(mk::test::KeyType::Ed25519, mk::test::KeyFormat::OpenSsh);
//   // connect to sshd.host():sshd.port() as sshd.key_user() with key.private_key
//
// Users: the current user logs in with keys from make_client_key (authorized by default). When
// the tests run as root, password_user()/password() name an unprivileged user with a random
// password, and empty_password_user() one whose password is empty (method "none").
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/client_keys.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {

struct SshdOptions {
  KeyType host_key = KeyType::Ed25519;
  int client_alive_interval = 0;          // seconds; 0 leaves it unset
  bool sftp = true;                       // false: no sftp Subsystem line (the server refuses it)
  std::vector<std::string> extra_config;  // lines appended to sshd_config
};

class SshdServer {
 public:
  explicit SshdServer(SshdOptions options = {});
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  // False when sshd could not start for an environmental reason; why() says what happened.
  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }

  std::string host() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  pid_t pid() const { return pid_; }

  // The host key's OpenSSH public file, its "alg base64" text and
  // `ssh-keygen -lf <pub> -E sha256` fingerprint ("SHA256:...").
  std::filesystem::path host_key_pub() const;
  std::string host_key_text() const;
  std::string host_key_fingerprint() const;
  // The key type as `ssh-keygen -lf <pub>` names it at the end of its line ("ED25519", "RSA").
  std::string host_key_type() const;
  // A new host key (of `type`) and a restart on the same port.
  bool replace_host_key(KeyType type);

  // The user running the tests (key logins).
  std::string key_user() const;
  // Password login (root only; empty otherwise).
  std::string password_user() const;
  std::string password() const;
  // A user with an empty password for method "none" (root only; empty otherwise).
  std::string empty_password_user() const;

  // A new client key (see generate_client_key) in this server's folder, added to
  // authorized_keys when asked.
  ClientKey make_client_key(KeyType type, KeyFormat format, const std::string& passphrase = {},
                            bool authorize = true);
  void authorize_key(const std::filesystem::path& public_key);

  // Everything sshd logged so far (LogLevel VERBOSE).
  std::string log() const;
  // Waits until the log contains `needle` (at most `seconds`).
  bool wait_log(const std::string& needle, int seconds = 10) const;

  // sshd processes serving connections: the listener's children (one per connection) and all
  // sshd processes below the listener.
  std::vector<pid_t> connection_pids() const;
  std::vector<pid_t> sshd_descendants() const;

  // SIGSTOP / SIGCONT the listener and every sshd process below it.
  void pause();
  void resume();
  // Ends the listener and every session process.
  void stop();
  // Starts again on the same port after stop().
  bool restart();

 private:
  bool start();
  void write_config();
  bool spawn_and_wait();
  bool make_host_key(KeyType type);
  std::string log_text_tail() const;

  SshdOptions options_;
  TempDir dir_;
  std::filesystem::path host_key_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  int key_counter_ = 0;
  std::string why_;
};

// True while `pid` runs (or is stopped); a zombie counts as ended.
bool process_alive(pid_t pid);

// Skips the current test, printing why, when `server` is not running.
#define MK_SKIP_WITHOUT_SSHD(server)                                                 \
  do {                                                                               \
    if (!(server).running()) GTEST_SKIP() << "sshd unavailable: " << (server).why(); \
  } while (0)

}  // namespace mk::test
