#pragma once
// One explicit transaction: BEGIN at construction, COMMIT by commit(), and ROLLBACK whenever it
// was not committed: a failed statement, a failed COMMIT (SQLite keeps the transaction open on
// a busy COMMIT) or an exception. DbState::run checks after every command that the connection
// is back in autocommit mode.
#include "db/sqlite_db.hpp"

namespace mk {

class Transaction {
 public:
  // `begin_sql` e.g. "BEGIN TRANSACTION"; throws DbError when it fails.
  explicit Transaction(SqliteDb& db, const char* begin_sql = "BEGIN TRANSACTION");
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Throws DbError (after rolling back) when COMMIT fails.
  void commit();

 private:
  void rollback() noexcept;
  SqliteDb& db_;
  bool done_ = false;
};

}  // namespace mk
