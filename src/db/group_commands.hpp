#pragma once
// The host-group commands; failures are logged after the lock is released.
#include <string>
#include <vector>

#include "db/db_state.hpp"

namespace mk {

// Group names in ascending byte order ('Beta' before 'alpha').
Result<std::vector<std::string>> get_groups(DbState& db);
// Stores the name exactly as given (no trimming); an existing name changes nothing.
Status add_group(DbState& db, const std::string& name);
// Trims the name, refuses "Invalid group name", "Cannot delete Default group" and
// "Group not empty", then deletes the group (null also when there was none).
Status delete_group(DbState& db, const std::string& name);

}  // namespace mk
