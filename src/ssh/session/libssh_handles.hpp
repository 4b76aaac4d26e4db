#pragma once
// Owning wrappers for the libssh handles this program keeps: a session, a channel and a key.
// Each frees its handle with the matching libssh call when it goes out of scope.
#include <libssh/libssh.h>

#include <memory>
#include <type_traits>

namespace mk {

struct SshSessionDeleter {
  void operator()(ssh_session s) const noexcept { ssh_free(s); }
};
struct SshChannelDeleter {
  void operator()(ssh_channel c) const noexcept { ssh_channel_free(c); }
};
struct SshKeyDeleter {
  void operator()(ssh_key k) const noexcept { ssh_key_free(k); }
};

using SshSessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, SshSessionDeleter>;
using SshChannelPtr = std::unique_ptr<std::remove_pointer_t<ssh_channel>, SshChannelDeleter>;
using SshKeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyDeleter>;

// A new, unconnected session (null when libssh cannot allocate one).
inline SshSessionPtr make_ssh_session() {
  return SshSessionPtr(ssh_new());
}
// A new channel on `session` (null on failure); free it before its session.
inline SshChannelPtr make_ssh_channel(ssh_session session) {
  return SshChannelPtr(ssh_channel_new(session));
}

}  // namespace mk
