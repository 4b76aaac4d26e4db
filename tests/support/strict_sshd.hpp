#pragma once
// A strict SSH peer for tests: strict_sshd.py (Debian's python3-asyncssh) on 127.0.0.1 at a free
// port. It ends a connection at the first protocol fault, which OpenSSH's sshd lets pass.
//
//   mk::test::StrictSshd server;   // starts at once
//   if (!server.running()) GTEST_SKIP() << server.why();
//   // password login as server.user() / server.password(); SFTP serves server.root()
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace mk::test {

class StrictSshd {
 public:
  StrictSshd();
  ~StrictSshd();
  StrictSshd(const StrictSshd&) = delete;
  StrictSshd& operator=(const StrictSshd&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  std::string host() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  std::string user() const { return "strict"; }
  std::string password() const { return "strict-password"; }
  // Logs in with the same password, but each login's answer waits for release_held_logins().
  std::string held_user() const { return "held"; }
  void release_held_logins() const;
  // The folder its SFTP serves as "/".
  std::filesystem::path root() const { return dir_.path() / "root"; }
  // Its output after the port: one "closed: <why>" line per connection that ended.
  std::string closed_connections() const;

 private:
  TempDir dir_{"mk-strict-sshd"};
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string why_;
};

}  // namespace mk::test
