/*
 * Each tunnel command runs its statements inside DbState::run and passes the outcome to logged
 * with the command's name and identifying fields. The row mapping and the replacing insert come
 * from tunnel_rows.
 */
#include "db/tunnel_commands.hpp"

#include "db/db_log.hpp"
#include "db/tunnel_rows.hpp"

namespace mk {

Result<std::vector<Tunnel>> get_tunnels(DbState& db, const std::string& host_id) {
  return logged("get_tunnels", db.run([&](SqliteDb& conn) {
    std::vector<Tunnel> tunnels;
    Statement st(conn, select_tunnels_sql() + " WHERE host_id = ?1");
    st.bind_text(1, host_id);
    while (st.step()) tunnels.push_back(tunnel_from_row(st));
    return tunnels;
  }),
                log::display("host_id", host_id));
}

Status save_tunnel(DbState& db, const Tunnel& tunnel) {
  return logged("save_tunnel", db.run([&](SqliteDb& conn) { insert_tunnel(conn, tunnel); }),
                log::display("tunnel_id", tunnel.id), log::display("host_id", tunnel.host_id));
}

Status delete_tunnel(DbState& db, const std::string& id) {
  return logged("delete_tunnel", db.run([&](SqliteDb& conn) {
    // Deleting an id that has no row is not a failure; the statement simply changes nothing.
    Statement(conn, "DELETE FROM tunnels WHERE id = ?1").bind_text(1, id).run();
  }),
                log::display("id", id));
}

}  // namespace mk
