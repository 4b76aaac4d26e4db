/*
 * Maps hosts to and from rows through the kHost table, sealing the password on write and opening
 * it on read.
 */
#include "db/host_rows.hpp"

#include "db/record_tables.hpp"

namespace mk {

const std::string& select_hosts_sql() {
  static const std::string sql = select_sql(kHost, "hosts");
  return sql;
}

Host host_from_row(const Statement& row, const SecretStore& secrets, SealedUnreadable mode) {
  return read_row(row, kHost, {.secrets = &secrets, .mode = mode});
}

void insert_host(SqliteDb& db, const Host& h, const SecretStore& secrets) {
  RowSecrets s{.secrets = &secrets};
  {
    // The current password is read first so the sealed column's bind gets the value the row holds
    // now. A new id leaves stored empty.
    Statement old(db, "SELECT password FROM hosts WHERE id = ?1");
    old.bind_text(1, h.id);
    if (old.step()) s.stored = old.text_if_readable(0);
  }
  static const std::string sql = replace_sql(kHost, "hosts");
  Statement st(db, sql);
  bind_row(st, h, kHost, s);
  st.run();
}

}  // namespace mk
