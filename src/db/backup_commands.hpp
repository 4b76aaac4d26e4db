#pragma once
// Export of the whole store to one JSON backup file, and import from one. The file holds the
// passwords and the API key in clear (a backup must restore them), so it is written owner-only.
#include <string>

#include "db/db_state.hpp"

namespace mk {

// Writes the backup (pretty, two-space indent, no final line break) to `path`, created or
// emptied, mode 0600.
Status export_data(DbState& db, const std::string& path);
// Reads the backup at `path` and merges it in one transaction; any failure leaves the database
// as it was.
Status import_data(DbState& db, const std::string& path);

}  // namespace mk
