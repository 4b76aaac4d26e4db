#pragma once
// Registers the fifteen host-store commands (all synchronous) on the dispatcher.
#include "db/db_state.hpp"
#include "lib/dispatcher.hpp"

namespace mk {

void register_db_commands(Dispatcher& d, DbState& db);

}  // namespace mk
