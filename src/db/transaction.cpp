#include "db/transaction.hpp"

#include "db/db_error.hpp"

namespace mk {

Transaction::Transaction(SqliteDb& db, const char* begin_sql) : db_(db) {
  db_.exec(begin_sql);
}

void Transaction::rollback() noexcept {
  done_ = true;
  // After some failures (a full disk, for one) the engine has rolled back already.
  if (!sqlite3_get_autocommit(db_.get())) (void)db_.try_exec("ROLLBACK");
}

Transaction::~Transaction() {
  if (!done_) rollback();
}

void Transaction::commit() {
  Status s = db_.try_exec("COMMIT");
  if (s) {
    done_ = true;
    return;
  }
  rollback();
  throw DbError(s.error());
}

}  // namespace mk
