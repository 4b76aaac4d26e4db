#pragma once
// The database schema: the CREATE statements and the migrations run at every start.
#include "db/sqlite_db.hpp"
#include "lib/result.hpp"

namespace mk {

// Runs the ten start-up statements in order: the four CREATE TABLE IF NOT EXISTS (a failure is
// fatal and answered as "failed to create {table} table: {cause}"), the five ADD COLUMN
// migrations and the default `ai_config` row (their failures are expected and ignored).
Status apply_schema(SqliteDb& db);

}  // namespace mk
