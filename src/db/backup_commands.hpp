#pragma once
// Export of the whole store to one JSON backup file, and import from one. The file holds the
// passwords and the API key in clear (a backup must restore them), so it is written owner-only.
#include <cstddef>
#include <string>

#include "db/db_state.hpp"

namespace mk {

// Writes the backup (pretty, two-space indent, no final line break) to `path` as a whole, mode
// 0600 even where it replaces a file that had another.
Status export_data(DbState& db, const std::string& path);

inline constexpr std::size_t kBackupFileLimit = 64u << 20;

// Reads the backup at `path` (a regular file of at most kBackupFileLimit bytes) and merges it in
// one transaction; any failure leaves the database as it was.
Status import_data(DbState& db, const std::string& path);

}  // namespace mk
