/*
 * Tests opening the SQLite store: folder and file permissions, the exact schema text, the default
 * settings row, the migration of older tables, the wiring of commands by Backend setup and
 * start-up errors that name their step. Most cases use the Store fixture, whose rows, call, raw
 * and open helpers work on a temporary data folder. The others build a DbState with open_db and
 * register its commands on a Dispatcher with a HeadlessApp.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/backend.hpp"
#include "db/db_state.hpp"
#include "store_fixture.hpp"
#include "support/headless_app.hpp"

namespace mk::test {
namespace {

using Rows = std::vector<std::string>;

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so the result compares directly with 0700 or 0600.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Schema rows are "name|sql", and each primary-key autoindex has NULL sql. The tunnels text ends
// in ", label ...)", the form SQLite gives a table after ALTER TABLE ADD COLUMN, so a fresh
// database is built through the same migration as an old one.
TEST(Schema, FreshDatabaseHasTheTablesTextsAndDefaults) {
  Store s;
  EXPECT_EQ(mode_of(s.data_dir()), 0700u);
  EXPECT_EQ(mode_of(s.db_file()), 0600u);
  Rows schema = s.rows("SELECT name, sql FROM sqlite_master ORDER BY rowid");
  const Rows expected = {
      "hosts|CREATE TABLE hosts (\n"
      "                id TEXT PRIMARY KEY,\n"
      "                label TEXT NOT NULL,\n"
      "                address TEXT NOT NULL,\n"
      "                port INTEGER NOT NULL,\n"
      "                username TEXT NOT NULL,\n"
      "                method TEXT,\n"
      "                password TEXT,\n"
      "                group_name TEXT,\n"
      "                icon TEXT,\n"
      "                key_path TEXT\n"
      "            )",
      "sqlite_autoindex_hosts_1|NULL",
      "groups|CREATE TABLE groups (\n"
      "                name TEXT PRIMARY KEY\n"
      "            )",
      "sqlite_autoindex_groups_1|NULL",
      "tunnels|CREATE TABLE tunnels (\n"
      "                id TEXT PRIMARY KEY,\n"
      "                host_id TEXT NOT NULL,\n"
      "                local_port INTEGER NOT NULL,\n"
      "                dest_host TEXT NOT NULL,\n"
      "                dest_port INTEGER NOT NULL,\n"
      "                direction TEXT NOT NULL,\n"
      "                auto_start INTEGER NOT NULL DEFAULT 0\n"
      "            , label TEXT NOT NULL DEFAULT '')",
      "sqlite_autoindex_tunnels_1|NULL",
      "ai_config|CREATE TABLE ai_config (\n"
      "                id TEXT PRIMARY KEY,\n"
      "                base_url TEXT NOT NULL DEFAULT '',\n"
      "                api_key TEXT NOT NULL DEFAULT '',\n"
      "                model TEXT NOT NULL DEFAULT 'gpt-4o-mini'\n"
      "            )",
      "sqlite_autoindex_ai_config_1|NULL",
  };
  EXPECT_EQ(schema, expected);
  // Row columns are joined by |, so the two empty fields between "default" and the model are the
  // empty base_url and api_key.
  EXPECT_EQ(s.rows("SELECT * FROM ai_config"), Rows{"default|||gpt-4o-mini"});
  EXPECT_EQ(s.call("get_ai_config"), J(R"({"base_url":"","api_key":"","model":"gpt-4o-mini"})"));
  EXPECT_EQ(s.call("get_db_info"), J(R"({"db_path":")" + s.db_file().string() +
                                     R"(","hosts_count":0,"tunnels_count":0})"));

  // A second start changes nothing; a deleted settings row comes back with its defaults.
  s.raw("DELETE FROM ai_config");
  // Without the settings row the command fails with the query error. Reopening must recreate the
  // row with its defaults and leave the schema text identical, so setup steps have to be
  // repeatable.
  EXPECT_EQ(s.call("get_ai_config"), "Query returned no rows");
  s.open();
  EXPECT_EQ(s.rows("SELECT name, sql FROM sqlite_master ORDER BY rowid"), expected);
  EXPECT_EQ(s.rows("SELECT * FROM ai_config"), Rows{"default|||gpt-4o-mini"});
}

// The old tables lack method and key_path on hosts, and direction, auto_start and label on
// tunnels. After migration the existing tunnel reads as local_to_remote, false and "", and the new
// host columns read as null.
TEST(Schema, OlderTablesGainTheMigratedColumns) {
  TempDir tmp;
  std::filesystem::path dir = tmp.path() / "data";
  std::filesystem::create_directories(dir);
  {
    // The connection lives only in this block, so it is closed before open_db opens the same file.
    Result<SqliteDb> c =
        SqliteDb::open(dir / "mirelkovan.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
    ASSERT_TRUE(c.ok());
    for (const char* sql : {
             "CREATE TABLE hosts (id TEXT PRIMARY KEY, label TEXT NOT NULL, address TEXT NOT "
             "NULL, port INTEGER NOT NULL, username TEXT NOT NULL, password TEXT, group_name "
             "TEXT, icon TEXT)",
             "INSERT INTO hosts VALUES ('h', 'L', 'a', 22, 'u', NULL, NULL, NULL)",
             "CREATE TABLE tunnels (id TEXT PRIMARY KEY, host_id TEXT NOT NULL, local_port "
             "INTEGER NOT NULL, dest_host TEXT NOT NULL, dest_port INTEGER NOT NULL)",
             "INSERT INTO tunnels VALUES ('t', 'h', 8080, 'db', 5432)",
         }) {
      ASSERT_TRUE(c.value().try_exec(sql).ok()) << sql;
    }
  }
  Result<std::unique_ptr<DbState>> db = open_db(dir, KeyringUse::Never);
  ASSERT_TRUE(db.ok()) << db.error();
  Dispatcher d(Runtime::get());
  HeadlessApp app;
  register_db_commands(d, *db.value(), app);
  EXPECT_EQ(
      to_text(d.answer("get_tunnels", {{"hostId", "h"}}).value()),
      J(R"([{"id":"t","host_id":"h","local_port":8080,"dest_host":"db","dest_port":5432,"direction":"local_to_remote","auto_start":false,"label":""}])"));
  EXPECT_EQ(
      to_text(d.answer("get_hosts").value()),
      J(R"([{"id":"h","label":"L","address":"a","port":22,"username":"u","method":null,"password":null,"keyPath":null,"group":null,"icon":null}])"));
}

// setup creates the missing nested folders a/b, and get_db_info reports the file inside them. An
// empty argument object makes delete_host fail with the argument-error prefix. The Call's callback
// is where the empty group list is checked.
TEST(Schema, SetupOpensTheStoreAndServesItsCommands) {
  TempDir tmp;
  HeadlessApp app;
  Backend backend(app);
  backend.setup(tmp.path() / "a" / "b");
  Dispatcher& d = backend.dispatcher();
  EXPECT_EQ(to_text(d.call("get_db_info").value()),
            J(R"({"db_path":")" + (tmp.path() / "a" / "b" / "mirelkovan.db").string() +
              R"(","hosts_count":0,"tunnels_count":0})"));
  EXPECT_EQ(d.call("delete_host", Json::object()).error(),
            "invalid args `id` for command `delete_host`: command delete_host missing required key "
            "id");
  Call bytes{"get_groups", Json(), true,
             [](Result<Json> r) { EXPECT_EQ(to_text(r.value()), "[]"); }};
  EXPECT_TRUE(d.dispatch(std::move(bytes)));
}

// Each error names the failed step, then the OS message and error number: 20 (not a directory)
// when a file blocks the data folder, 21 (is a directory) when a folder takes the database's
// place.
TEST(Schema, StartUpFailuresCarryTheirStep) {
  TempDir tmp;
  // The data directory's place is taken by a file.
  write_file(tmp.path() / "file", "x");
  Result<std::unique_ptr<DbState>> r = open_db(tmp.path() / "file" / "data", KeyringUse::Never);
  EXPECT_EQ(r.ok() ? "" : r.error(),
            "failed to create app data dir: Not a directory (os error 20)");
  // The database's place is taken by a folder.
  std::filesystem::create_directories(tmp.path() / "d" / "mirelkovan.db");
  r = open_db(tmp.path() / "d", KeyringUse::Never);
  EXPECT_EQ(r.ok() ? "" : r.error(), "failed to open db: Is a directory (os error 21)");
}

}  // namespace
}  // namespace mk::test
