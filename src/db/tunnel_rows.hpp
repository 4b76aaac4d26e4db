#pragma once
// A tunnel rule as a row of `tunnels`, by its record table: reading (required columns strict,
// `auto_start` and `label` lenient) and the INSERT OR REPLACE that `save_tunnel` and the import
// share.
#include <string>

#include "db/records.hpp"
#include "db/sqlite_db.hpp"
#include "db/statement.hpp"

namespace mk {

// "SELECT id, host_id, local_port, dest_host, dest_port, direction, auto_start, label FROM
// tunnels".
const std::string& select_tunnels_sql();

Tunnel tunnel_from_row(const Statement& row);
// Throws DbError.
void insert_tunnel(SqliteDb& db, const Tunnel& t);

}  // namespace mk
