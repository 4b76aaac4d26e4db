/*
 * Runs the host commands on the shared connection, converting rows through host_rows and the
 * secret store. Writes that touch two tables go through one Transaction. If a body throws before
 * commit, the transaction stays open and DbState::run's settle rolls it back.
 */
#include "db/host_commands.hpp"

#include "db/db_log.hpp"
#include "db/host_rows.hpp"
#include "db/transaction.hpp"

namespace mk {

Result<std::vector<Host>> get_hosts(DbState& db, SealedUnreadable mode) {
  return logged("get_hosts", db.run([&](SqliteDb& conn) {
    std::vector<Host> hosts;
    Statement st(conn, select_hosts_sql());
    while (st.step()) hosts.push_back(host_from_row(st, db.secrets(), mode));
    return hosts;
  }));
}

Status save_host(DbState& db, const Host& host) {
  return logged("save_host", db.run([&](SqliteDb& conn) {
    Transaction tx(conn);
    insert_host(conn, host, db.secrets());
    // An absent or empty group adds no row, and INSERT OR IGNORE leaves an existing name alone.
    if (host.group && !host.group->empty()) {
      Statement st(conn, "INSERT OR IGNORE INTO groups (name) VALUES (?1)");
      st.bind_text(1, *host.group).run();
    }
    tx.commit();
  }),
                log::display("host_id", host.id));
}

Status delete_host(DbState& db, const std::string& id) {
  return logged("delete_host", db.run([&](SqliteDb& conn) {
    Transaction tx(conn);
    Statement(conn, "DELETE FROM hosts WHERE id = ?1").bind_text(1, id).run();
    Statement(conn, "DELETE FROM tunnels WHERE host_id = ?1").bind_text(1, id).run();
    tx.commit();
  }),
                log::display("id", id));
}

Status update_host_icon(DbState& db, const std::string& host_id, const std::string& icon) {
  // An unknown id matches no row and the command still succeeds.
  return db.run([&](SqliteDb& conn) {
    Statement(conn, "UPDATE hosts SET icon = ?1 WHERE id = ?2")
        .bind_text(1, icon)
        .bind_text(2, host_id)
        .run();
  });
}

}  // namespace mk
