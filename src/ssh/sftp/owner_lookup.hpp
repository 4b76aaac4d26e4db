#pragma once
// The owner names of one listing: at most one `getent passwd` and one `getent group` on exec
// channels of the session, one after the other, within one time limit in all. What has not
// answered by then stays numeric (an empty map), and its channel is closed, which ends the
// remote command.
#include <chrono>
#include <cstdint>
#include <set>
#include <utility>

#include <asio.hpp>

#include "ssh/session/ssh_state.hpp"
#include "ssh/sftp/file_entry.hpp"

namespace mk {

inline constexpr std::chrono::seconds kOwnerLookupLimit{3};

// Users, then groups.
asio::awaitable<std::pair<NameMap, NameMap>> owner_names(
    const SshSessionRef& session, const std::set<uint32_t>& uids, const std::set<uint32_t>& gids,
    std::chrono::steady_clock::duration limit = kOwnerLookupLimit);

}  // namespace mk
