/*
 * Exercises the host store's commands through the Store fixture, which answers each call with a
 * string: "null" on success, otherwise data or an error text. The fixture also lets a test plant
 * rows with raw SQL and records the events sent to the windows. Each test opens its own store, so
 * rows written in one never reach another. The tests pin the ordering of hosts and groups, the
 * rules for deleting groups and hosts, and how stored columns are decoded and mapped to members.
 * They also cover the trimming of AI settings, the single change event each write sends, and the
 * answers after a task fails inside the database lock.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace mk::test {
namespace {

// The ids in get_hosts order, each followed by a space, for example "h2 h3 h1 ".
std::string ids(Store& s) {
  Json hosts = Json::parse(s.call("get_hosts"));
  std::string out;
  for (const Json& h : hosts) out += h["id"].get<std::string>() + " ";
  return out;
}

TEST(HostStore, OrderingOfHostsAndGroups) {
  Store s;
  for (const char* id : {"h1", "h2", "h3"}) EXPECT_EQ(s.call("save_host", host_json(id)), "null");
  EXPECT_EQ(ids(s), "h1 h2 h3 ");
  // An edited host is rewritten whole (absent members become null) and moves last.
  EXPECT_EQ(s.call("save_host", host_json("h1", R"("icon":"linux","group":"Work")")), "null");
  // Saved again without an icon, h1's icon reads back null below, although the previous save set
  // it.
  EXPECT_EQ(s.call("save_host", host_json("h1", R"("group":"Work")")), "null");
  EXPECT_EQ(ids(s), "h2 h3 h1 ");
  // An icon change keeps the place; an unknown id changes nothing.
  EXPECT_EQ(s.call("update_host_icon", R"({"hostId":"h2","icon":"debian"})"), "null");
  // An unknown id answers null and writes nothing.
  EXPECT_EQ(s.call("update_host_icon", R"({"hostId":"nope","icon":"x"})"), "null");
  EXPECT_EQ(ids(s), "h2 h3 h1 ");
  EXPECT_EQ(
      s.call("get_hosts"),
      J(R"([{"id":"h2","label":"L","address":"10.0.0.1","port":22,"username":"u","method":null,"password":null,"keyPath":null,"group":null,"icon":"debian"},
                  {"id":"h3","label":"L","address":"10.0.0.1","port":22,"username":"u","method":null,"password":null,"keyPath":null,"group":null,"icon":null},
                  {"id":"h1","label":"L","address":"10.0.0.1","port":22,"username":"u","method":null,"password":null,"keyPath":null,"group":"Work","icon":null}])"));

  // Groups: a host's non-empty group is added untrimmed; the list is in byte order.
  EXPECT_EQ(s.call("save_host", host_json("h4", R"("group":" Work ")")), "null");
  // An empty group name adds no group.
  EXPECT_EQ(s.call("save_host", host_json("h5", R"("group":"")")), "null");
  EXPECT_EQ(s.call("add_group", R"({"name":"alpha"})"), "null");
  EXPECT_EQ(s.call("add_group", R"({"name":"Beta"})"), "null");
  // Adding an existing name again leaves one copy.
  EXPECT_EQ(s.call("add_group", R"({"name":"Beta"})"), "null");
  // Byte order puts " Work " (space, 0x20) before "Beta" (0x42), "Work" (0x57) and "alpha" (0x61),
  // so upper case sorts ahead of lower.
  EXPECT_EQ(s.call("get_groups"), R"([" Work ","Beta","Work","alpha"])");
}

// Names are trimmed, non-ASCII whitespace included, before any check. Blank names are refused,
// "default" in any case is protected, and a group named exactly by a host is not empty. The final
// list keeps " Solo ", which no trimmed name can reach, and "Work", which its host holds.
TEST(HostStore, DeleteGroupRules) {
  Store s;
  ASSERT_EQ(s.call("save_host", host_json("h", R"("group":"Work")")), "null");
  // Four groups besides Work, which host h added when saved.
  for (const char* g : {"work", " Solo ", "Solo2", "defaults"}) {
    ASSERT_EQ(s.call("add_group", Json{{"name", g}}.dump()), "null");
  }
  struct Case {
    const char* name;
    const char* answer;
  } cases[] = {
      {"  ", "Invalid group name"},
      {"\xE3\x80\x80\t", "Invalid group name"},  // ideographic space and a tab
      {" default ", "Cannot delete Default group"},
      {"DEFAULT", "Cannot delete Default group"},
      {"Work", "Group not empty"},
      {"work", "null"},      // the count compares case by case
      {" Solo ", "null"},    // trimmed to "Solo": nothing to delete
      {" Solo2\n", "null"},  // trimmed to "Solo2": deleted
      {"defaults", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.call("delete_group", Json{{"name", c.name}}.dump()), c.answer) << c.name;
  }
  EXPECT_EQ(s.call("get_groups"), R"([" Solo ","Work"])");
}

// Deleting host a removes t1 and t3 with it but leaves b's tunnel and a's group, and an unknown id
// answers null with no change.
TEST(HostStore, DeleteHostTakesItsTunnels) {
  Store s;
  ASSERT_EQ(s.call("save_host", host_json("a", R"("group":"G")")), "null");
  ASSERT_EQ(s.call("save_host", host_json("b")), "null");
  for (auto [id, host] : {std::pair{"t1", "a"}, {"t2", "b"}, {"t3", "a"}}) {
    Json t = {{"tunnel",
               {{"id", id},
                {"host_id", host},
                {"local_port", 1},
                {"dest_host", "d"},
                {"dest_port", 2},
                {"direction", "local_to_remote"},
                {"auto_start", true}}}};
    ASSERT_EQ(s.call("save_tunnel", t.dump()), "null");
  }
  // Two hosts and three tunnels before the delete.
  EXPECT_EQ(s.call("get_db_info"), J(R"({"db_path":")" + s.db_file().string() +
                                     R"(","hosts_count":2,"tunnels_count":3})"));
  EXPECT_EQ(s.call("delete_host", R"({"id":"a"})"), "null");
  EXPECT_EQ(s.call("delete_host", R"({"id":"missing"})"), "null");
  EXPECT_EQ(ids(s), "b ");
  EXPECT_EQ(s.call("get_tunnels", R"({"hostId":"a"})"), "[]");
  EXPECT_EQ(
      s.call("get_tunnels", R"({"hostId":"b"})"),
      J(R"([{"id":"t2","host_id":"b","local_port":1,"dest_host":"d","dest_port":2,"direction":"local_to_remote","auto_start":true,"label":""}])"));
  EXPECT_EQ(s.call("get_groups"), R"(["G"])");
}

// Each row plants one stored value in a fresh store and reads it back. A value of the wrong
// storage class, or a port such as 70000 or -1, fails the whole read with the column's index and
// name, while auto_start, label and the AI settings fall back to defaults. Indices follow the
// select's column order, in which group_name is 7 and key_path 9.
TEST(HostStore, StrictColumnReading) {
  struct Case {
    const char* plant;
    const char* command;
    const char* answer;
  } cases[] = {
      {"INSERT INTO hosts (id, label, address, port, username) VALUES ('x','L','a','x22','u')",
       "get_hosts", "Invalid column type Text at index: 3, name: port"},
      {"INSERT INTO hosts (id, label, address, port, username) VALUES ('x','L','a',70000,'u')",
       "get_hosts", "Integer 70000 out of range at index 3"},
      {"INSERT INTO hosts (id, label, address, port, username) VALUES ('x','L','a',-1,'u')",
       "get_hosts", "Integer -1 out of range at index 3"},
      {"INSERT INTO hosts (id, label, address, port, username) VALUES ('x','L','a',22.5,'u')",
       "get_hosts", "Invalid column type Real at index: 3, name: port"},
      {"INSERT INTO hosts (id, label, address, port, username, method) VALUES "
       "('x','L','a',22,'u',X'35')",
       "get_hosts", "Invalid column type Blob at index: 5, name: method"},
      {"INSERT INTO hosts (id, label, address, port, username) VALUES ('x','L','a',22,X'75')",
       "get_hosts", "Invalid column type Blob at index: 4, name: username"},
      {"INSERT INTO hosts (id, label, address, port, username) VALUES "
       "('x',CAST(X'C328' AS TEXT),'a',22,'u')",
       "get_hosts",
       "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 "
       "bytes from index 0"},
      // The statement's column order: group_name, icon and key_path stand last.
      {"INSERT INTO hosts (id, label, address, port, username, group_name) VALUES "
       "('x','L','a',22,'u',X'35')",
       "get_hosts", "Invalid column type Blob at index: 7, name: group_name"},
      {"INSERT INTO hosts (id, label, address, port, username, key_path) VALUES "
       "('x','L','a',22,'u',X'35')",
       "get_hosts", "Invalid column type Blob at index: 9, name: key_path"},
      {"INSERT INTO tunnels VALUES ('t','h','eighty','d',2,'l',0,'')", "get_tunnels",
       "Invalid column type Text at index: 2, name: local_port"},
      {"INSERT INTO tunnels VALUES ('t','h',1,'d',2,X'35',0,'')", "get_tunnels",
       "Invalid column type Blob at index: 5, name: direction"},
      // Column affinity turns most values into the declared type, so only values it cannot
      // convert are planted. auto_start and label never fail: unreadable values read false
      // and ''.
      {"INSERT INTO tunnels VALUES ('t','h',1,'d',2,'l','true',X'FF')", "get_tunnels",
       R"([{"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"l","auto_start":false,"label":""}])"},
      {"INSERT INTO tunnels VALUES ('t','h',1,'d',2,'l',1.5,CAST(X'FF' AS TEXT))", "get_tunnels",
       R"([{"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"l","auto_start":false,"label":""}])"},
      {"UPDATE ai_config SET base_url = X'00', model = X'07'", "get_ai_config",
       R"({"base_url":"","api_key":"","model":"gpt-4o-mini"})"},
      {"UPDATE ai_config SET model = ''", "get_ai_config",
       R"({"base_url":"","api_key":"","model":""})"},
  };
  for (const Case& c : cases) {
    Store s;
    // Planted with raw SQL, so none of the store's write checks apply.
    s.raw(c.plant);
    // JSON answers are compared after J, error texts as they stand.
    std::string want = c.answer[0] == '[' || c.answer[0] == '{' ? J(c.answer) : c.answer;
    // The same arguments go with each command; the planted tunnels name host 'h', the one
    // get_tunnels asks for.
    EXPECT_EQ(s.call(c.command, R"({"hostId":"h"})"), want) << c.plant;
  }
}

// Each member lands in its own column (keyPath in key_path, group in group_name), and a row
// written by another tool reads back into the same members.
TEST(HostStore, RecordsMapToTheirColumns) {
  Store s;
  ASSERT_EQ(s.call("save_host",
                   host_json("h", R"("method":"key","keyPath":"/k","group":"G","icon":"i")")),
            "null");
  // Rows come back as columns joined by '|', with NULL for the unset password.
  EXPECT_EQ(s.rows("SELECT id, label, address, port, username, method, password, group_name, icon, "
                   "key_path FROM hosts"),
            (std::vector<std::string>{"h|L|10.0.0.1|22|u|key|NULL|G|i|/k"}));
  Json t = {{"tunnel",
             {{"id", "t"},
              {"host_id", "h"},
              {"local_port", 8080},
              {"dest_host", "db"},
              {"dest_port", 5432},
              {"direction", "remote_to_local"},
              {"auto_start", true},
              {"label", "pg"}}}};
  ASSERT_EQ(s.call("save_tunnel", t.dump()), "null");
  EXPECT_EQ(s.rows("SELECT id, host_id, local_port, dest_host, dest_port, direction, auto_start, "
                   "label FROM tunnels"),
            (std::vector<std::string>{"t|h|8080|db|5432|remote_to_local|1|pg"}));

  // A row as another tool might write it, with its columns named in a different order; it must
  // read back into the same members as a row the store saved.
  s.raw(
      "INSERT INTO hosts (key_path, icon, group_name, method, username, port, address, label, "
      "id) VALUES ('/k2','i2','G2','password','u2',2222,'a2','L2','h2')");
  s.raw(
      "INSERT INTO tunnels (label, auto_start, direction, dest_port, dest_host, local_port, "
      "host_id, id) VALUES ('x',0,'dynamic',0,'',1080,'h2','t2')");
  // h2 is the second host, after h.
  EXPECT_EQ(Json::parse(s.call("get_hosts"))[1],
            Json::parse(R"({"id":"h2","label":"L2","address":"a2","port":2222,"username":"u2",
                "method":"password","password":null,"keyPath":"/k2","group":"G2","icon":"i2"})"));
  EXPECT_EQ(
      s.call("get_tunnels", R"({"hostId":"h2"})"),
      J(R"([{"id":"t2","host_id":"h2","local_port":1080,"dest_host":"","dest_port":0,"direction":"dynamic","auto_start":false,"label":"x"}])"));
}

// save_ai_config trims the base URL and model but keeps the key's spaces, and stores a blank model
// as "gpt-4o-mini"; import_data, by contrast, keeps a spaced base URL.
TEST(HostStore, AiSettingsAreTrimmedAsStored) {
  Store s;
  EXPECT_EQ(s.call("save_ai_config", R"({"baseUrl":" x ","apiKey":" k ","model":"   "})"), "null");
  EXPECT_EQ(s.call("get_ai_config"),
            J(R"({"base_url":"x","api_key":" k ","model":"gpt-4o-mini"})"));
  EXPECT_EQ(s.call("save_ai_config", R"({"baseUrl":"u","apiKey":"","model":" gpt-4.1 "})"), "null");
  EXPECT_EQ(s.call("get_ai_config"), J(R"({"base_url":"u","api_key":"","model":"gpt-4.1"})"));
}

// What each call told the windows: "" when no store-change event went out, else the payload's
// "what" of the one event (two events fail the test).
std::string told(Store& s, std::string_view cmd, const std::string& args, std::string* answer) {
  // Only the events sent during this one call are looked at; "?" stands for a payload with no
  // "what".
  size_t before = s.app().events().size();
  *answer = s.call(cmd, args);
  std::vector<RecordedEvent> all = s.app().events();
  std::vector<RecordedEvent> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  if (sent.empty()) return "";
  EXPECT_EQ(sent.size(), 1u) << cmd;
  EXPECT_EQ(sent[0].name, "host_store_changed") << cmd;
  return sent[0].payload.value("what", "?");
}

// Rows run in order on one store, each relying on the ones before it. delete_group and
// delete_tunnel remove what earlier rows added, import_data reads the file export_data just wrote,
// and delete_host comes last. Each write sends one host_store_changed event naming its table,
// import sends "all", and reads and export send none.
TEST(HostStore, EveryWriteTellsTheWindowsOnceAndNothingElseDoes) {
  Store s;
  std::string backup = Json{{"path", (s.tmp().path() / "backup.json").string()}}.dump();
  const std::string tunnel =
      R"({"tunnel":{"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"local_to_remote"}})";
  struct Case {
    const char* cmd;
    std::string args;
    const char* what;  // "" for a command that writes nothing
  };
  const Case cases[] = {
      {"save_host", host_json("h", R"("group":"G")"), "hosts"},
      {"update_host_icon", R"({"hostId":"h","icon":"linux"})", "hosts"},
      {"add_group", R"({"name":"ops"})", "groups"},
      {"delete_group", R"({"name":"ops"})", "groups"},
      {"save_tunnel", tunnel, "tunnels"},
      {"delete_tunnel", R"({"id":"t"})", "tunnels"},
      {"save_ai_config", R"({"baseUrl":"u","apiKey":"k","model":"m"})", "ai_config"},
      {"get_hosts", "{}", ""},
      {"get_groups", "{}", ""},
      {"get_tunnels", R"({"hostId":"h"})", ""},
      {"get_ai_config", "{}", ""},
      {"get_db_info", "{}", ""},
      {"export_data", backup, ""},
      {"import_data", backup, "all"},
      {"delete_host", R"({"id":"h"})", "hosts"},
  };
  for (const Case& c : cases) {
    std::string answer;
    EXPECT_EQ(told(s, c.cmd, c.args, &answer), c.what) << c.cmd;
    // null, or what a read answers
    EXPECT_TRUE(answer == "null" || answer[0] == '[' || answer[0] == '{')
        << c.cmd << ": " << answer;
  }

  // Writes that fail, refused by the store's own checks or by the engine (an outside tool's
  // triggers refuse every change), tell nothing.
  ASSERT_EQ(s.call("save_host", host_json("h")), "null");
  ASSERT_EQ(s.call("add_group", R"({"name":"ops"})"), "null");
  ASSERT_EQ(s.call("save_tunnel", tunnel), "null");
  std::string answer;
  // Refused by the store's own check, with no event.
  EXPECT_EQ(told(s, "delete_group", R"({"name":"Default"})", &answer), "");
  EXPECT_EQ(answer, "Cannot delete Default group");
  // Twelve triggers, one per operation and table, so the engine aborts every write.
  for (const char* table : {"hosts", "groups", "tunnels", "ai_config"}) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      std::string sql = std::string("CREATE TRIGGER refuse_") + op + "_" + table + " BEFORE " + op +
                        " ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
      s.raw(sql.c_str());
    }
  }
  const std::pair<const char*, std::string> refused[] = {
      {"save_host", host_json("h2")},
      {"update_host_icon", R"({"hostId":"h","icon":"debian"})"},
      {"add_group", R"({"name":"new"})"},
      {"delete_group", R"({"name":"ops"})"},
      {"save_tunnel", tunnel},
      {"delete_tunnel", R"({"id":"t"})"},
      {"save_ai_config", R"({"baseUrl":"v","apiKey":"k","model":"m"})"},
      {"import_data", backup},
      {"delete_host", R"({"id":"h"})"},
  };
  // Each refused write answers an error text and sends no event.
  for (const auto& [cmd, args] : refused) {
    EXPECT_EQ(told(s, cmd, args, &answer), "") << cmd;
    EXPECT_NE(answer, "null") << cmd;
  }
}

// A task that throws inside the database lock leaves it poisoned, and the reads and delete_group
// then answer the poisoned-lock text. import_data reads its file before that text appears, so a
// missing file still answers with the OS error.
TEST(HostStore, PoisonedLockAnswersEveryCommand) {
  Store s;
  EXPECT_THROW(s.db().run([](SqliteDb&) { throw std::runtime_error("broken invariant"); }),
               std::runtime_error);
  for (const char* cmd : {"get_hosts", "get_groups", "get_ai_config", "get_db_info"}) {
    EXPECT_EQ(s.call(cmd), "poisoned lock: another task failed inside") << cmd;
  }
  EXPECT_EQ(s.call("delete_group", R"({"name":"x"})"), "poisoned lock: another task failed inside");
  EXPECT_EQ(s.call("import_data", Json{{"path", (s.tmp().path() / "none").string()}}.dump()),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace mk::test
