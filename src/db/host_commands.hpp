#pragma once
// The host commands. Each takes the connection lock once for its whole body; the failures of
// get_hosts, save_host and delete_host are logged after the lock is released.
#include <string>
#include <vector>

#include "db/db_state.hpp"
#include "db/records.hpp"
#include "db/stored_secret.hpp"

namespace mk {

// Every host, in the table's scan order (an edited host comes last). One row that fails to
// convert fails the whole list. Passwords are answered in clear.
Result<std::vector<Host>> get_hosts(DbState& db,
                                    SealedUnreadable mode = SealedUnreadable::AsAbsent);
// Inserts or replaces the host and adds its non-empty group, in one transaction.
Status save_host(DbState& db, const Host& host);
// Deletes the host and its tunnel rules, in one transaction; null also for an unknown id.
Status delete_host(DbState& db, const std::string& id);
// Sets the icon of one host (no event is logged on failure).
Status update_host_icon(DbState& db, const std::string& host_id, const std::string& icon);

}  // namespace mk
