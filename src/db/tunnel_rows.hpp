#pragma once
// A tunnel rule as a row of `tunnels`: reading (required columns strict, `auto_start` and
// `label` lenient) and the INSERT OR REPLACE that `save_tunnel` and the import share.
#include "db/records.hpp"
#include "db/sqlite_db.hpp"
#include "db/statement.hpp"

namespace mk {

inline constexpr const char* kSelectTunnels =
    "SELECT id, host_id, local_port, dest_host, dest_port, direction, auto_start, label FROM "
    "tunnels";

Tunnel tunnel_from_row(const Statement& row);
// Throws DbError.
void insert_tunnel(SqliteDb& db, const Tunnel& t);

}  // namespace mk
