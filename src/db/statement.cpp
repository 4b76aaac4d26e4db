/*
 * Wraps one prepared statement. Parameters are bound by chaining methods, and rows advance through
 * step, run or first_row. Each column reader checks the storage class before reading, so no value
 * is coerced. Engine failures throw DbError with the connection's message. The lenient readers
 * share checked_text with the strict ones and answer absent where those would throw.
 */
#include "db/statement.hpp"

#include "db/db_error.hpp"
#include "lib/json_utf8.hpp"

namespace mk {

namespace {
// Names a storage class for the type-error text. Any code other than the four value classes,
// SQLITE_NULL included, reads as "Null".
const char* storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}
}  // namespace

Statement::Statement(const SqliteDb& db, std::string_view sql) : db_(db.get()) {
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) fail_engine();
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::fail_engine() const {
  throw DbError(sqlite3_errmsg(db_));
}

Statement& Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view need not outlive the call.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    fail_engine();
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  if (text) return bind_text(index, *text);
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail_engine();
  return *this;
}

Statement& Statement::bind_int(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail_engine();
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other result code throws; fail_engine never returns.
  fail_engine();
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::first_row() {
  if (!step()) throw DbError("Query returned no rows");
}

void Statement::fail_type(int i) const {
  const char* name = sqlite3_column_name(stmt_, i);
  throw DbError("Invalid column type " + std::string(storage_class(sqlite3_column_type(stmt_, i))) +
                " at index: " + std::to_string(i) + ", name: " + (name ? name : ""));
}

std::optional<std::string> Statement::checked_text(int i, bool strict) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) {
    if (strict) fail_type(i);
    return std::nullopt;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // The length comes from sqlite3_column_bytes, so text holding NUL bytes is kept whole. A null
  // pointer becomes an empty string.
  std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
  if (auto e = utf8_error(s)) {
    if (strict) {
      throw DbError("Conversion error from type Text at index: " + std::to_string(i) + ", " + *e);
    }
    return std::nullopt;
  }
  return s;
}

std::string Statement::text(int i) const {
  return *checked_text(i, true);
}

int64_t Statement::integer(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) fail_type(i);
  return sqlite3_column_int64(stmt_, i);
}

uint16_t Statement::u16(int i) const {
  int64_t v = integer(i);
  // The check runs on the full int64, so 70000 or -1 throws rather than wrapping into a 16-bit
  // value.
  if (v < 0 || v > 65535) {
    throw DbError("Integer " + std::to_string(v) + " out of range at index " + std::to_string(i));
  }
  return static_cast<uint16_t>(v);
}

std::optional<std::string> Statement::optional_text(int i) const {
  // NULL is the only class answered as absent here; any other non-text value still throws through
  // checked_text.
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return checked_text(i, true);
}

std::optional<std::string> Statement::text_if_readable(int i) const {
  return checked_text(i, false);
}

std::optional<int64_t> Statement::integer_if_readable(int i) const {
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, i);
}

}  // namespace mk
