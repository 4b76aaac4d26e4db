/*
 * Maps the tunnel record table onto SQL: the SELECT and INSERT OR REPLACE texts are built once
 * from kTunnel and cached in statics.
 */
#include "db/tunnel_rows.hpp"

#include "db/record_tables.hpp"

namespace mk {

const std::string& select_tunnels_sql() {
  static const std::string sql = select_sql(kTunnel, "tunnels");
  return sql;
}

Tunnel tunnel_from_row(const Statement& row) {
  return read_row(row, kTunnel);
}

void insert_tunnel(SqliteDb& db, const Tunnel& t) {
  static const std::string sql = replace_sql(kTunnel, "tunnels");
  Statement st(db, sql);
  bind_row(st, t, kTunnel);
  st.run();
}

}  // namespace mk
