/*
 * Builds an empty SshState whose three registry maps are newly allocated and shared by all its
 * copies.
 */
#include "ssh/session/ssh_state.hpp"

namespace mk {

SshState new_ssh_state() {
  return SshState{std::make_shared<SessionMap>(),
                  std::make_shared<LockedMap<PendingVerification>>(),
                  std::make_shared<LockedMap<RegisteredConfig>>()};
}

}  // namespace mk
