#include "db/tunnel_rows.hpp"

namespace mk {

Tunnel tunnel_from_row(const Statement& row) {
  Tunnel t;
  t.id = row.text(0);
  t.host_id = row.text(1);
  t.local_port = row.u16(2);
  t.dest_host = row.text(3);
  t.dest_port = row.u16(4);
  t.direction = row.text(5);
  t.auto_start = row.integer_if_readable(6).value_or(0) != 0;
  t.label = row.text_if_readable(7).value_or("");
  return t;
}

void insert_tunnel(SqliteDb& db, const Tunnel& t) {
  Statement st(db,
               "INSERT OR REPLACE INTO tunnels (id, host_id, local_port, dest_host, dest_port, "
               "direction, auto_start, label) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  st.bind_text(1, t.id)
      .bind_text(2, t.host_id)
      .bind_int(3, t.local_port)
      .bind_text(4, t.dest_host)
      .bind_int(5, t.dest_port)
      .bind_text(6, t.direction)
      .bind_int(7, t.auto_start ? 1 : 0)
      .bind_text(8, t.label);
  st.run();
}

}  // namespace mk
