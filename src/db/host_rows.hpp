#pragma once
// A host as a row of `hosts`, by its record table: reading by the strict column rules and the one
// INSERT OR REPLACE that `save_host` and the import share. The password column holds the sealed
// value.
#include <string>

#include "db/records.hpp"
#include "db/sqlite_db.hpp"
#include "db/statement.hpp"
#include "db/stored_secret.hpp"

namespace mk {

// "SELECT id, label, address, port, username, method, password, group_name, icon, key_path
// FROM hosts".
const std::string& select_hosts_sql();

Host host_from_row(const Statement& row, const SecretStore& secrets, SealedUnreadable mode);
// Throws DbError.
void insert_host(SqliteDb& db, const Host& h, const SecretStore& secrets);

}  // namespace mk
