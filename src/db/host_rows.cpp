#include "db/host_rows.hpp"

namespace mk {

Host host_from_row(const Statement& row, const SecretStore& secrets, SealedUnreadable mode) {
  Host h;
  h.id = row.text(0);
  h.label = row.text(1);
  h.address = row.text(2);
  h.port = row.u16(3);
  h.username = row.text(4);
  h.method = row.optional_text(5);
  h.password = open_secret(secrets, row.optional_text(6), kHostPasswordPurpose, h.id, 6, mode);
  h.group = row.optional_text(7);
  h.icon = row.optional_text(8);
  h.key_path = row.optional_text(9);
  return h;
}

void insert_host(SqliteDb& db, const Host& h, const SecretStore& secrets) {
  std::optional<std::string> stored;
  {
    Statement old(db, "SELECT password FROM hosts WHERE id = ?1");
    old.bind_text(1, h.id);
    if (old.step()) stored = old.text_if_readable(0);
  }
  Statement st(db,
               "INSERT OR REPLACE INTO hosts (id, label, address, port, username, method, "
               "password, group_name, icon, key_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
               "?9, ?10)");
  st.bind_text(1, h.id)
      .bind_text(2, h.label)
      .bind_text(3, h.address)
      .bind_int(4, h.port)
      .bind_text(5, h.username)
      .bind_optional(6, h.method)
      .bind_optional(7, secret_to_store(secrets, h.password, stored, kHostPasswordPurpose))
      .bind_optional(8, h.group)
      .bind_optional(9, h.icon)
      .bind_optional(10, h.key_path);
  st.run();
}

}  // namespace mk
