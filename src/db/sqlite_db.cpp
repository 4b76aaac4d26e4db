/*
 * Owns one SQLite handle: a move hands the pointer over and nulls the source, so only one object
 * ever closes it. exec and try_exec run the same statement, one throwing and one returning the
 * failure.
 */
#include "db/sqlite_db.hpp"

#include <utility>

#include "db/db_error.hpp"
#include "lib/json_utf8.hpp"

namespace mk {

SqliteDb::SqliteDb(SqliteDb&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

SqliteDb::~SqliteDb() {
  if (db_) sqlite3_close_v2(db_);
}

Result<SqliteDb> SqliteDb::open(const std::filesystem::path& path, int flags, int busy_timeout_ms) {
  const std::string& name = path.native();
  // A NUL would cut the path short when c_str() is handed to the engine.
  if (name.find('\0') != std::string::npos) return err("path contains a NUL character");
  if (utf8_error(name)) return err("path is not valid UTF-8");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // The handle is wrapped before rc is checked because SQLite can return a handle even when
  // opening fails, and this object then closes it on the error return.
  SqliteDb db(raw);
  if (rc != SQLITE_OK) {
    return err(raw ? db.errmsg() : std::string(sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  return db;
}

std::string SqliteDb::errmsg() const {
  return sqlite3_errmsg(db_);
}

void SqliteDb::exec(const char* sql) {
  Status s = try_exec(sql);
  if (!s) throw DbError(s.error());
}

Status SqliteDb::try_exec(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  std::string text = msg ? msg : errmsg();
  sqlite3_free(msg);
  return err(std::move(text));
}

}  // namespace mk
