#pragma once
// One prepared statement, finalised when it goes out of scope, with strict column reading: a
// value is read only from its own storage class (no silent coercion), so a port stored as text
// or a NULL label fails the conversion with the store's texts. Failures throw DbError.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "db/sqlite_db.hpp"

namespace mk {

class Statement {
 public:
  Statement(const SqliteDb& db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2, ...).
  Statement& bind_text(int index, std::string_view text);
  // NULL when absent.
  Statement& bind_optional(int index, const std::optional<std::string>& text);
  Statement& bind_int(int index, int64_t value);

  // Steps once: true when a row is ready.
  bool step();
  // Steps to the end, for statements that yield no rows.
  void run();
  // Steps to the first row; "Query returned no rows" when there is none.
  void first_row();

  // Required values: "Invalid column type {class} at index: {i}, name: {name}" when the storage
  // class differs, "Conversion error from type Text at index: {i}, {utf-8 error}" for bad text.
  std::string text(int i) const;
  int64_t integer(int i) const;
  // An integer 0..=65535, else "Integer {v} out of range at index {i}".
  uint16_t u16(int i) const;
  // Text or NULL (absent).
  std::optional<std::string> optional_text(int i) const;
  // Lenient reads: absent when the value cannot be read as that type.
  std::optional<std::string> text_if_readable(int i) const;
  std::optional<int64_t> integer_if_readable(int i) const;

 private:
  [[noreturn]] void fail_engine() const;
  [[noreturn]] void fail_type(int i) const;
  std::optional<std::string> checked_text(int i, bool strict) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace mk
