/*
 * Opens plain blocking libssh sessions to a test sshd and tries public-key login on them;
 * blocking_connect must succeed before blocking_auth_with_key is used on its session.
 */
#include "support/blocking_ssh.hpp"

namespace mk::test {

Result<SshSessionPtr> blocking_connect(const SshdServer& sshd, const std::string& user) {
  SshSessionPtr s = make_ssh_session();
  if (!s) return err("ssh_new failed");
  int port = sshd.port();
  int no = 0;
  long timeout = 20;
  // Skips ssh config files, and with both known-hosts paths at /dev/null no stored host key is
  // read.
  ssh_options_set(s.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, sshd.host().c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &timeout);
  if (ssh_connect(s.get()) != SSH_OK) return err(ssh_get_error(s.get()));
  return s;
}

bool blocking_auth_with_key(ssh_session session, ssh_key key) {
  return ssh_userauth_publickey(session, nullptr, key) == SSH_AUTH_SUCCESS;
}

}  // namespace mk::test
