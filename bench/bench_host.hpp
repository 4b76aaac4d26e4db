#pragma once
// The loopback SSH host the benchmarks work against: the test sshd, a client key, the user that
// logs in, connection settings for a session id, and a first connect that remembers the key.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/dispatcher.hpp"
#include "lib/json.hpp"
#include "support/answers.hpp"
#include "support/sshd_fixture.hpp"

namespace mk::bench {

struct BenchHost {
  test::SshdServer sshd;
  test::ClientKey key;
  std::string user;

  // False (after printing why) when sshd cannot run here; the benchmark then skips.
  bool ready(const char* name) {
    if (!sshd.running()) {
      std::printf("%s: skipped (sshd unavailable: %s)\n", name, sshd.why().c_str());
      return false;
    }
    key = sshd.make_client_key(test::KeyType::Ed25519, test::KeyFormat::OpenSsh);
    setenv("XDG_DATA_HOME", (sshd.dir() / "data").c_str(), 1);
    // The fixture's unprivileged user (when running as root) has no shell start-up files, so
    // the figures measure SSH rather than the tester's ~/.bashrc; the fixture authorizes keys
    // for it.
    user = sshd.password_user().empty() ? sshd.key_user() : sshd.password_user();
    return true;
  }

  Json config(const std::string& id) const {
    return Json{{"id", id},
                {"host", sshd.host()},
                {"port", sshd.port()},
                {"username", user},
                {"key_path", key.private_key.string()}};
  }
};

using test::answer_text;

// connect_ssh for `id`, remembering the host key when asked; "connected" on success.
inline std::string connect_remembering(Dispatcher& d, const BenchHost& host,
                                       const std::string& id) {
  std::string a = answer_text(d.call("connect_ssh", {{"config", host.config(id)}}));
  if (a.rfind("verification_needed:", 0) == 0) {
    a = answer_text(d.call("confirm_connection", {{"id", id}, {"addToKnownHosts", true}}));
  }
  return a;
}

}  // namespace mk::bench
