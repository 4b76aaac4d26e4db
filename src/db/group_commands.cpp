/*
 * Reads, adds and deletes host groups, each inside one DbState::run so the lock covers the whole
 * command. Refusals are thrown as DbError. logged records them after run returns, with the name as
 * the caller gave it.
 */
#include "db/group_commands.hpp"

#include "db/db_log.hpp"
#include "db/statement.hpp"
#include "lib/white_space.hpp"

namespace mk {

namespace {
// Folds ASCII letters only: "Default" and "DEFAULT" match, while "defaults" fails on length before
// any character is compared.
bool is_default_group(std::string_view name) {
  constexpr std::string_view kDefault = "default";
  if (name.size() != kDefault.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDefault[i]) return false;
  }
  return true;
}
}  // namespace

Result<std::vector<std::string>> get_groups(DbState& db) {
  return logged("get_groups", db.run([&](SqliteDb& conn) {
    std::vector<std::string> names;
    Statement st(conn, "SELECT name FROM groups ORDER BY name");
    while (st.step()) names.push_back(st.text(0));
    return names;
  }));
}

Status add_group(DbState& db, const std::string& name) {
  return logged("add_group", db.run([&](SqliteDb& conn) {
    Statement(conn, "INSERT OR IGNORE INTO groups (name) VALUES (?1)").bind_text(1, name).run();
  }),
                log::display("name", name));
}

Status delete_group(DbState& db, const std::string& name) {
  return logged("delete_group", db.run([&](SqliteDb& conn) {
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) throw DbError("Invalid group name");
    if (is_default_group(trimmed)) throw DbError("Cannot delete Default group");
    // COUNT always yields exactly one row, so first_row has a row to read. Any host whose
    // group_name equals the trimmed name blocks the delete.
    Statement count(conn, "SELECT COUNT(1) FROM hosts WHERE group_name = ?1");
    count.bind_text(1, trimmed).first_row();
    if (count.integer(0) >= 1) throw DbError("Group not empty");
    Statement(conn, "DELETE FROM groups WHERE name = ?1").bind_text(1, trimmed).run();
  }),
                log::display("name", name));
}

}  // namespace mk
