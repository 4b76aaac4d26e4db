/*
 * Drives the store's export_data and import_data commands through the Store fixture and checks
 * their files, their answers and the rows left in the database. Helpers build the path argument,
 * snapshot all four tables, and fill a store with two hosts, a group, two tunnels and AI settings.
 * The tests pin the exact export format and file mode, export–import round trips, the merge rules
 * of an import, files refused before any write, and the rollback that leaves the store unchanged
 * and usable when a statement or COMMIT fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store_fixture.hpp"

namespace mk::test {
namespace {

using Rows = std::vector<std::string>;

// Goes through the JSON encoder, so a path with quotes or backslashes stays one valid string.
std::string path_arg(const std::filesystem::path& p) {
  return Json{{"path", p.string()}}.dump();
}

// Every row of every table, in scan order, for before/after comparisons.
Rows everything(Store& s) {
  // A "--" after each table keeps the tables' rows apart, so a row that moved to another table
  // still changes the list.
  Rows all;
  for (const char* sql : {"SELECT * FROM hosts", "SELECT * FROM groups", "SELECT * FROM tunnels",
                          "SELECT * FROM ai_config"}) {
    for (std::string& r : s.rows(sql)) all.push_back(std::move(r));
    all.push_back("--");
  }
  return all;
}

// Two hosts (one with quotes in its password and a group), an empty-named group, and two tunnels
// in array form, the second giving only six fields with ports 0 and 65535. AI settings come last,
// so every table has content to export.
void fill(Store& s) {
  ASSERT_EQ(s.call("save_host",
                   host_json("h1", R"("password":"pw \"1\"","group":"Work","method":"password")")),
            "null");
  ASSERT_EQ(s.call("save_host", host_json("h2", R"("keyPath":"/k/id_ed25519","icon":"debian")")),
            "null");
  ASSERT_EQ(s.call("add_group", R"({"name":""})"), "null");
  ASSERT_EQ(
      s.call("save_tunnel", R"({"tunnel":["t1","h1",8080,"db",5432,"local_to_remote",true,"Db"]})"),
      "null");
  ASSERT_EQ(s.call("save_tunnel", R"({"tunnel":["t2","h2",0,"x",65535,"dynamic"]})"), "null");
  ASSERT_EQ(s.call("save_ai_config", R"({"baseUrl":"https://ai/v1","apiKey":"sk-1","model":"m"})"),
            "null");
}

// A fresh database exports empty lists and the default AI config, indented by two spaces with no
// trailing newline, and the file is created with mode 0600.
TEST(Backup, ExportOfAFreshDatabaseIsExact) {
  Store s;
  std::filesystem::path out = s.tmp().path() / "backup.json";
  EXPECT_EQ(s.call("export_data", path_arg(out)), "null");
  EXPECT_EQ(read_file(out),
            "{\n  \"hosts\": [],\n  \"groups\": [],\n  \"tunnels\": [],\n  \"ai_config\": {\n"
            "    \"base_url\": \"\",\n    \"api_key\": \"\",\n    \"model\": \"gpt-4o-mini\"\n"
            "  }\n}");
  struct stat st {};
  ::stat(out.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With no ai_config row at all the key is still written, as null.
  s.raw("DELETE FROM ai_config");
  EXPECT_EQ(s.call("export_data", path_arg(out)), "null");
  EXPECT_EQ(read_file(out),
            "{\n  \"hosts\": [],\n  \"groups\": [],\n  \"tunnels\": [],\n  \"ai_config\": null\n}");
  // A missing parent directory is not created; the OS error text is the answer.
  EXPECT_EQ(s.call("export_data", path_arg(s.tmp().path() / "no" / "b.json")),
            "No such file or directory (os error 2)");
  // The backup holds secrets in clear: replacing a file readable by others leaves it owner-only.
  ::chmod(out.c_str(), 0644);
  EXPECT_EQ(s.call("export_data", path_arg(out)), "null");
  ::stat(out.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Exporting, importing that file back and exporting again gives the same bytes, both in the filled
// store and in an empty one, and the hosts list itself is unchanged.
TEST(Backup, ExportImportExportIsIdentical) {
  Store s;
  fill(s);
  std::filesystem::path a = s.tmp().path() / "a.json", b = s.tmp().path() / "b.json";
  ASSERT_EQ(s.call("export_data", path_arg(a)), "null");
  std::string hosts = s.call("get_hosts");
  // The backup holds the secrets in clear, so that it restores.
  EXPECT_NE(read_file(a).find(R"("password": "pw \"1\"")"), std::string::npos);
  EXPECT_NE(read_file(a).find(R"("api_key": "sk-1")"), std::string::npos);

  // Importing rows that are already present neither duplicates them nor changes their order.
  ASSERT_EQ(s.call("import_data", path_arg(a)), "null");
  ASSERT_EQ(s.call("export_data", path_arg(b)), "null");
  EXPECT_EQ(read_file(b), read_file(a));
  EXPECT_EQ(s.call("get_hosts"), hosts);

  // Into an empty store, the same file gives the same store.
  Store fresh;
  ASSERT_EQ(fresh.call("import_data", path_arg(a)), "null");
  ASSERT_EQ(fresh.call("export_data", path_arg(b)), "null");
  EXPECT_EQ(read_file(b), read_file(a));
}

// An imported host's group name is not added to the group list. Imported AI settings keep their
// spaces, except that a blank model becomes "gpt-4o-mini", and a file without ai_config leaves the
// stored settings as they were.
TEST(Backup, ImportMergesByItsOwnRules) {
  Store s;
  fill(s);
  std::filesystem::path f = s.tmp().path() / "in.json";
  write_file(f, R"({"hosts":[["h3","L","a",1,"u",null,null,null,"NewGroup",null]],
                    "groups":[" spaced "],"tunnels":[],"ai_config":{"base_url":" b ","api_key":" k ","model":"  "}})");
  ASSERT_EQ(s.call("import_data", path_arg(f)), "null");
  EXPECT_EQ(s.call("get_groups"), R"([""," spaced ","Work"])");  // the host's group is not added
  EXPECT_EQ(s.call("get_ai_config"),
            J(R"({"base_url":" b ","api_key":" k ","model":"gpt-4o-mini"})"));
  write_file(f, R"({"hosts":[],"groups":[],"tunnels":[]})");
  ASSERT_EQ(s.call("import_data", path_arg(f)), "null");
  EXPECT_EQ(s.call("get_ai_config"),
            J(R"({"base_url":" b ","api_key":" k ","model":"gpt-4o-mini"})"));
}

// Each case is refused with the parser's or the OS's message, and the tables then equal the
// snapshot taken before.
TEST(Backup, UnreadableFilesFailBeforeTheDatabaseIsTouched) {
  Store s;
  fill(s);
  Rows before = everything(s);
  std::filesystem::path f = s.tmp().path() / "bad.json";
  const std::string ok = R"({"hosts":[],"groups":["new"],"tunnels":[]})";
  struct Case {
    std::string text;
    const char* answer;
  } cases[] = {
      {"\xEF\xBB\xBF" + ok, "byte order mark not allowed at line 1 column 1"},
      {ok + "\n}", "trailing characters at line 2 column 1"},
      {"{\"groups\":[],\"tunnels\":[]}", "missing field `hosts` at line 1 column 26"},
      {"{\"hosts\":[],\"groups\":[\"\xFF\"],\"tunnels\":[]}", "stream did not contain valid UTF-8"},
      {"[]", "invalid length 0, expected struct BackupData with 4 elements at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    write_file(f, c.text);
    EXPECT_EQ(s.call("import_data", path_arg(f)), c.answer) << c.text;
  }
  // A directory, a path holding a NUL byte, a FIFO and an oversized file are refused by checks on
  // the path and file, before any parsing.
  EXPECT_EQ(s.call("import_data", path_arg(s.tmp().path())), "Is a directory (os error 21)");
  EXPECT_EQ(s.call("import_data", Json{{"path", std::string("a\0b", 3)}}.dump()),
            "path contains a NUL byte");
  // Regular files within the limit only: a FIFO would hold a pool thread until a writer came.
  std::filesystem::path fifo = s.tmp().path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(s.call("import_data", path_arg(fifo)), "Not a regular file");
  write_file(f, "");
  // (64 << 20) + 1 is 67108865, one byte over 64 MiB; truncate grows the empty file to that size
  // without writing any contents.
  ASSERT_EQ(::truncate(f.c_str(), (64 << 20) + 1), 0);
  EXPECT_EQ(s.call("import_data", path_arg(f)), "The file is larger than 64 MiB");
  EXPECT_EQ(everything(s), before);
}

// The file adds h9, repeats h1 and brings a group, a tunnel and AI settings, so any part written
// and kept would show in the snapshot.
TEST(Backup, FailedImportRollsBackAndTheStoreStaysUsable) {
  Store s;
  fill(s);
  Rows before = everything(s);
  std::filesystem::path f = s.tmp().path() / "in.json";
  write_file(
      f,
      R"({"hosts":[["h9","L","a",1,"u",null,"secret",null,null,null],["h1","X","b",2,"v",null,null,null,null,null]],
                    "groups":["g9"],"tunnels":[["t9","h9",1,"d",2,"x"]],
                    "ai_config":{"base_url":"z","api_key":"z","model":"z"}})");

  // A statement fails halfway (after hosts and groups were written).
  s.raw("CREATE TRIGGER boom BEFORE INSERT ON tunnels BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_EQ(s.call("import_data", path_arg(f)), "boom");
  EXPECT_EQ(everything(s), before);
  s.raw("DROP TRIGGER boom");

  // COMMIT itself fails: another connection keeps reading, so the write lock never comes.
  {
    // Opened on the same database file; its BEGIN with a SELECT holds a read transaction until the
    // COMMIT below.
    Result<SqliteDb> reader = SqliteDb::open(s.db_file(), SQLITE_OPEN_READWRITE, 0);
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE(reader.value().try_exec("BEGIN; SELECT count(*) FROM hosts;").ok());
    EXPECT_EQ(s.call("import_data", path_arg(f)), "database is locked");
    ASSERT_TRUE(reader.value().try_exec("COMMIT").ok());
  }
  EXPECT_EQ(everything(s), before);

  // The connection is back in autocommit mode: a later write is seen by other connections.
  EXPECT_EQ(s.call("add_group", R"({"name":"after"})"), "null");
  EXPECT_EQ(s.rows("SELECT name FROM groups WHERE name = 'after'"), Rows{"after"});
  EXPECT_EQ(s.call("import_data", path_arg(f)), "null");
  // Three hosts: h1 and h2 from fill plus h9, since the file's h1 does not add a second row.
  EXPECT_EQ(s.rows("SELECT count(*) FROM hosts"), Rows{"3"});
}

}  // namespace
}  // namespace mk::test
