/*
 * Brings a new or older database to the current table layout by running fixed statements in order.
 * Each step creates a missing table, adds a column that older databases lack, or seeds the default
 * AI settings row. Only a failed table creation ends start-up.
 */
#include "db/schema.hpp"

namespace mk {

namespace {

// The texts as SQLite keeps them in its schema table: one column per line, indented.
constexpr const char* kCreateHosts = R"(CREATE TABLE IF NOT EXISTS hosts (
                id TEXT PRIMARY KEY,
                label TEXT NOT NULL,
                address TEXT NOT NULL,
                port INTEGER NOT NULL,
                username TEXT NOT NULL,
                method TEXT,
                password TEXT,
                group_name TEXT,
                icon TEXT,
                key_path TEXT
            ))";

constexpr const char* kCreateGroups = R"(CREATE TABLE IF NOT EXISTS groups (
                name TEXT PRIMARY KEY
            ))";

constexpr const char* kCreateTunnels = R"(CREATE TABLE IF NOT EXISTS tunnels (
                id TEXT PRIMARY KEY,
                host_id TEXT NOT NULL,
                local_port INTEGER NOT NULL,
                dest_host TEXT NOT NULL,
                dest_port INTEGER NOT NULL,
                direction TEXT NOT NULL,
                auto_start INTEGER NOT NULL DEFAULT 0
            ))";

constexpr const char* kCreateAiConfig = R"(CREATE TABLE IF NOT EXISTS ai_config (
                id TEXT PRIMARY KEY,
                base_url TEXT NOT NULL DEFAULT '',
                api_key TEXT NOT NULL DEFAULT '',
                model TEXT NOT NULL DEFAULT 'gpt-4o-mini'
            ))";

struct Step {
  const char* sql;
  const char* fatal;  // null: a failure is ignored
};

// ALTER TABLE ADD COLUMN fails when the column already exists, which is why those steps ignore
// failure. On a fresh database kCreateHosts already has key_path and method, so both ALTERs fail
// and are skipped. kCreateTunnels has no label column, so that ALTER succeeds.
constexpr Step kSteps[] = {
    {kCreateHosts, "failed to create hosts table"},
    {"ALTER TABLE hosts ADD COLUMN key_path TEXT", nullptr},
    {"ALTER TABLE hosts ADD COLUMN method TEXT", nullptr},
    {kCreateGroups, "failed to create groups table"},
    {kCreateTunnels, "failed to create tunnels table"},
    {"ALTER TABLE tunnels ADD COLUMN direction TEXT NOT NULL DEFAULT 'local_to_remote'", nullptr},
    {"ALTER TABLE tunnels ADD COLUMN auto_start INTEGER NOT NULL DEFAULT 0", nullptr},
    {"ALTER TABLE tunnels ADD COLUMN label TEXT NOT NULL DEFAULT ''", nullptr},
    {kCreateAiConfig, "failed to create ai_config table"},
    {"INSERT OR IGNORE INTO ai_config (id, base_url, api_key, model) VALUES ('default', '', '', "
     "'gpt-4o-mini')",
     nullptr},
};

}  // namespace

Status apply_schema(SqliteDb& db) {
  for (const Step& step : kSteps) {
    Status s = db.try_exec(step.sql);
    // A fatal step stops the run at once, giving for example "failed to create groups table: "
    // followed by the engine's text. Later steps are not tried.
    if (!s && step.fatal) return err(std::string(step.fatal) + ": " + s.error());
  }
  return {};
}

}  // namespace mk
