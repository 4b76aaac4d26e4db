#pragma once
// A host store on a real SQLite file in a fresh temporary folder, with its commands on a
// dispatcher and their events recorded, plus a second raw connection for planting rows the commands
// would never write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_commands.hpp"
#include "db/db_state.hpp"
#include "db/sqlite_db.hpp"
#include "lib/runtime.hpp"
#include "support/headless_app.hpp"

namespace mk::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mk-db-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class Store {
 public:
  // `data_dir` below the temporary folder; it does not exist before the store opens it.
  Store() { open(); }

  void open() {
    d_ = std::make_unique<Dispatcher>(Runtime::get());
    db_.reset();
    Result<std::unique_ptr<DbState>> r = open_db(data_dir(), KeyringUse::Never);
    if (!r) ADD_FAILURE() << r.error();
    db_ = std::move(r.value());
    register_db_commands(*d_, *db_, app_);
  }

  std::filesystem::path data_dir() const { return tmp_.path() / "app" / "data"; }
  std::filesystem::path db_file() const { return data_dir() / "mirelkovan.db"; }
  DbState& db() { return *db_; }
  Dispatcher& dispatcher() { return *d_; }
  // The events the commands sent, as a window would get them.
  HeadlessApp& app() { return app_; }

  // The compact answer, or the error text.
  std::string call(std::string_view name, std::string_view args = "{}") {
    Answer r = d_->answer(name, Json::parse(args));
    return r.ok() ? to_text(r.value()) : r.error();
  }

  // Runs SQL on a second connection (as another tool would).
  void raw(const char* sql) {
    Result<SqliteDb> c = SqliteDb::open(db_file(), SQLITE_OPEN_READWRITE, 5000);
    ASSERT_TRUE(c.ok()) << c.error();
    Status s = c.value().try_exec(sql);
    ASSERT_TRUE(s.ok()) << s.error() << " in " << sql;
  }

  // Rows of a query on a second connection, columns joined by '|' (NULL as "NULL").
  std::vector<std::string> rows(const char* sql) {
    std::vector<std::string> out;
    Result<SqliteDb> c = SqliteDb::open(db_file(), SQLITE_OPEN_READWRITE, 5000);
    if (!c) {
      ADD_FAILURE() << c.error();
      return out;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.value().get(), sql, -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << c.value().errmsg();
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }

  const TempDir& tmp() const { return tmp_; }

 private:
  TempDir tmp_;
  HeadlessApp app_;
  std::unique_ptr<Dispatcher> d_;
  std::unique_ptr<DbState> db_;
};

// JSON text as the dispatcher answers it (keys in ascending order), for comparisons.
inline std::string J(std::string_view text) {
  return to_text(OrderedJson::parse(text));  // answers keep declared member order
}

// A host argument in object form.
inline std::string host_json(std::string_view id, std::string_view extra = "") {
  std::string s = R"({"host":{"id":")" + std::string(id) +
                  R"(","label":"L","address":"10.0.0.1","port":22,"username":"u")";
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}}";
}

}  // namespace mk::test
