#pragma once
// A plain blocking libssh client for tests of the pieces below the connection loop: it connects
// to a test sshd (key exchange only) with no config files and no known-hosts files.
#include <string>

#include "lib/result.hpp"
#include "ssh/session/libssh_handles.hpp"
#include "support/sshd_fixture.hpp"

namespace mk::test {

// Connected (key exchange done, not authenticated) session to `sshd` as `user`.
Result<SshSessionPtr> blocking_connect(const SshdServer& sshd, const std::string& user);

// Public-key authentication with `key` on a connected session; true when the server accepts.
bool blocking_auth_with_key(ssh_session session, ssh_key key);

}  // namespace mk::test
