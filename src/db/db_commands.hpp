#pragma once
// Registers the fifteen host-store commands (all synchronous) on the dispatcher.
//
// Every window shows the store, so each successful write sends one kStoreChanged event to all of
// them, its payload {"what": ...} naming what changed: "hosts" (a host saved, deleted with its
// tunnel rules, or its icon set), "groups", "tunnels", "ai_config", or "all" (an import). A
// failed write sends nothing.
#include <functional>
#include <string>

#include "db/db_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/events.hpp"

namespace mk {

inline constexpr const char* kStoreChanged = "host_store_changed";

// Told the id of each host that delete_host has deleted (the SSH layer ends what runs for it).
using HostDeleted = std::function<void(const std::string& id)>;

void register_db_commands(Dispatcher& d, DbState& db, EventSink& events,
                          HostDeleted host_deleted = {});

}  // namespace mk
