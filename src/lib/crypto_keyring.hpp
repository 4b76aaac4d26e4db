#pragma once
// The data key in the desktop keyring (Secret Service through libsecret), one item per
// database file. Nothing here starts a bus or a keyring daemon: the keyring counts as reachable
// only when a D-Bus session bus is announced in the environment and the Secret Service already
// runs on it. Every call has a time limit, so start-up never hangs on an unanswered prompt.
// Without libsecret at build time the keyring is never reachable.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

bool keyring_reachable();

// The stored text for `database`, absent when there is no item; fails on a bus or keyring error
// (locked and not unlocked in time, refused, timed out).
Result<std::optional<std::string>> keyring_lookup(std::string_view database,
                                                  std::chrono::milliseconds limit);
Status keyring_store(std::string_view database, std::string_view secret,
                     std::chrono::milliseconds limit);

}  // namespace mk
