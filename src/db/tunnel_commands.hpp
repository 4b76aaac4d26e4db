#pragma once
// The tunnel-rule commands; failures are logged after the lock is released.
#include <string>
#include <vector>

#include "db/db_state.hpp"
#include "db/records.hpp"

namespace mk {

// The rules of one host, in the table's scan order.
Result<std::vector<Tunnel>> get_tunnels(DbState& db, const std::string& host_id);
// Inserts or replaces the rule (a rule saved again moves to the end).
Status save_tunnel(DbState& db, const Tunnel& tunnel);
Status delete_tunnel(DbState& db, const std::string& id);

}  // namespace mk
