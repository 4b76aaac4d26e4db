#pragma once
// Owns one SQLite connection and closes it when it goes out of scope.
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "lib/result.hpp"

namespace mk {

class SqliteDb {
 public:
  SqliteDb() = default;
  SqliteDb(SqliteDb&& o) noexcept;
  SqliteDb& operator=(SqliteDb&& o) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // Opens `path` (handed to SQLite as UTF-8 text) with `flags`, then turns extended result codes
  // on and sets the busy timeout. Fails with the engine's message, or for a path holding NUL.
  static Result<SqliteDb> open(const std::filesystem::path& path, int flags, int busy_timeout_ms);

  sqlite3* get() const { return db_; }
  // The engine's message for the last failure on this connection.
  std::string errmsg() const;

  // Runs one statement without parameters; throws DbError with the engine's message.
  void exec(const char* sql);
  // The same, answering the failure instead of throwing.
  Status try_exec(const char* sql);

 private:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace mk
