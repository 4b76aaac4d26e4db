/*
 * Tests the conversion of stored records between JSON and structs. read_host, read_tunnel and
 * read_backup take an already parsed Json in object form or positional array form and report
 * errors without a position. read_backup_text reads raw text in text order and adds line and
 * column. Args::record prefixes a reader failure with the argument and command names. The writers
 * emit members in declared order, and backup_text pretty-prints.
 */
#include <gtest/gtest.h>

#include "db/record_json.hpp"
#include "lib/args.hpp"

namespace mk {
namespace {

// A successful read is written back out, so expected texts show the normalised record: absent
// optional members as null and unknown keys dropped.
template <class T>
std::string outcome(const Result<T>& r) {
  return r.ok() ? to_text(to_json(r.value())) : r.error();
}

// Any kind other than host or tunnel goes to read_backup. The text is parsed by Json::parse first,
// so these rows test the value readers alone, and their errors carry no position.
std::string read_value(std::string_view kind, std::string_view text) {
  Json v = Json::parse(text);
  if (kind == "host") return outcome(read_host(v));
  if (kind == "tunnel") return outcome(read_tunnel(v));
  return outcome(read_backup(v));
}

// Expected when only the five required host members are known. Optional members print as null
// under the keys keyPath and group.
constexpr const char* kHostOut =
    R"({"id":"h","label":"L","address":"a","port":22,"username":"u","method":null,"password":null,"keyPath":null,"group":null,"icon":null})";
// Expected when a tunnel omits its tail members: auto_start becomes false and label becomes empty.
constexpr const char* kTunnelOut =
    R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x","auto_start":false,"label":""})";

// A host array needs exactly 10 elements, while a tunnel array takes 6 to 8, with 5 and 9 both
// failing. The keys key_path and group_name are skipped like any unknown key, so they give nulls.
// Port accepts 0 through 65535, and -1, 65536, 22.0 and "22" are refused. Value readers check
// members in declared order, so the missing id is reported before the missing port and address 5
// before port "22". Host optionals accept null, but tunnel auto_start and label may only be
// absent.
TEST(RecordJson, ArgumentReadingTable) {
  struct Case {
    const char* kind;
    const char* json;
    const char* outcome;
  } cases[] = {
      // Object form: byte-exact keys, unknown keys skipped, absent and null optional members.
      {"host", R"({"id":"h","label":"L","address":"a","port":22,"username":"u","method":null})",
       kHostOut},
      {"host",
       R"({"id":"h","label":"L","address":"a","port":22,"username":"u","key_path":"k","group_name":"g","extra":[1]})",
       kHostOut},
      {"host",
       R"({"id":"","label":"L","address":"a","port":65535,"username":"u","method":"key","password":"p","keyPath":"/k","group":"","icon":"i"})",
       R"({"id":"","label":"L","address":"a","port":65535,"username":"u","method":"key","password":"p","keyPath":"/k","group":"","icon":"i"})"},
      // Array form and its lengths.
      {"host", R"(["h","L","a",22,"u",null,null,null,null,null])", kHostOut},
      {"host", R"(["h","L","a",22,"u",null,null,null,null])",
       "invalid length 9, expected struct Host with 10 elements"},
      {"host", R"(["h","L","a",22,"u",null,null,null,null,null,null])",
       "invalid length 11, expected fewer elements in array"},
      // Failures: the first missing required member in declared order, then types and ranges.
      {"host", R"({"label":"L","address":"a","username":"u"})", "missing field `id`"},
      {"host", R"({"id":"h","label":"L","address":5,"port":"22","username":"u"})",
       "invalid type: integer `5`, expected a string"},
      {"host", R"({"id":"h","label":"L","address":"a","port":65536,"username":"u"})",
       "invalid value: integer `65536`, expected u16"},
      {"host", R"({"id":"h","label":"L","address":"a","port":-1,"username":"u"})",
       "invalid value: integer `-1`, expected u16"},
      {"host", R"({"id":"h","label":"L","address":"a","port":22.0,"username":"u"})",
       "invalid type: floating point `22.0`, expected u16"},
      {"host", R"({"id":"h","label":"L","address":"a","port":"22","username":"u"})",
       "invalid type: string \"22\", expected u16"},
      {"host", R"({"id":"h","label":"L","address":"a","port":22,"username":"u","icon":7})",
       "invalid type: integer `7`, expected a string"},
      {"host", "null", "invalid type: null, expected struct Host"},
      {"host", R"("h")", "invalid type: string \"h\", expected struct Host"},
      // Tunnel: optional tail members.
      {"tunnel",
       R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x"})",
       kTunnelOut},
      {"tunnel", R"(["t","h",1,"d",2,"x"])", kTunnelOut},
      {"tunnel", R"(["t","h",1,"d",2,"x",true])",
       R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x","auto_start":true,"label":""})"},
      {"tunnel", R"(["t","h",1,"d",2,"x",true,"L",0])",
       "invalid length 9, expected fewer elements in array"},
      {"tunnel", R"(["t","h",1,"d",2])",
       "invalid length 5, expected struct Tunnel with 8 elements"},
      {"tunnel", R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2})",
       "missing field `direction`"},
      {"tunnel",
       R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x","auto_start":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"tunnel",
       R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x","auto_start":null})",
       "invalid type: null, expected a boolean"},
      {"tunnel",
       R"({"id":"t","host_id":"h","local_port":1,"dest_host":"d","dest_port":2,"direction":"x","label":null})",
       "invalid type: null, expected a string"},
      // BackupData: ai_config absent or null; lists required.
      {"backup", R"({"hosts":[],"groups":["g"],"tunnels":[],"ai_config":null})",
       R"({"hosts":[],"groups":["g"],"tunnels":[],"ai_config":null})"},
      {"backup", R"([[],[],[]])", R"({"hosts":[],"groups":[],"tunnels":[],"ai_config":null})"},
      {"backup", R"({"hosts":[],"tunnels":[]})", "missing field `groups`"},
      {"backup", R"({"hosts":[],"groups":null,"tunnels":[]})",
       "invalid type: null, expected a sequence"},
      {"backup", R"({"hosts":[],"groups":[],"tunnels":[],"ai_config":[1,2,3]})",
       "invalid type: integer `1`, expected a string"},
      {"backup", R"({"hosts":[],"groups":[],"tunnels":[],"ai_config":5})",
       "invalid type: integer `5`, expected struct AiConfig"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_value(c.kind, c.json), c.outcome) << c.json;
}

TEST(RecordJson, BackupTextReadsInTextOrderWithPositions) {
  struct Case {
    const char* text;
    const char* outcome;
  } cases[] = {
      {R"({"hosts":[{"id":"h","label":"L","address":"a","port":22,"username":"u","x":{"y":[]}}],
 "groups":[],"tunnels":[],"z":null})",
       nullptr},
      {R"({"hosts":[{"id":"h","id":"h"}],"groups":[],"tunnels":[]})",
       "duplicate field `id` at line 1 column 24"},
      // Members are read in text order: whichever wrong member stands first fails.
      {R"({"hosts":[{"port":"22","address":5}],"groups":[],"tunnels":[]})",
       "invalid type: string \"22\", expected u16 at line 1 column 22"},
      {R"({"hosts":[{"address":5,"port":"22"}],"groups":[],"tunnels":[]})",
       "invalid type: integer `5`, expected a string at line 1 column 22"},
      {"{\"groups\":[],\n\"tunnels\":[]\n}", "missing field `hosts` at line 3 column 1"},
      {R"({"hosts":[],"groups":[],"tunnels":[],"x":[1,]})", "trailing comma at line 1 column 45"},
      {R"({"hosts":[],"groups":[],"tunnels":[["t","h",1,"d",2,"x",true,"L",0]]})",
       "trailing characters at line 1 column 65"},
      {"\xEF\xBB\xBF{\"hosts\":[],\"groups\":[],\"tunnels\":[]}",
       "byte order mark not allowed at line 1 column 1"},
      {R"({"hosts":[],"groups":[],"tunnels":[]} x)", "trailing characters at line 1 column 39"},
  };
  for (const Case& c : cases) {
    Result<BackupData> r = read_backup_text(c.text);
    // A null outcome marks a row that must read without error.
    if (c.outcome == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      // A row that reads successfully but should have failed compares as the text ok, which
      // matches no expected message.
      EXPECT_EQ(r.ok() ? "ok" : r.error(), c.outcome) << c.text;
    }
  }
}

// Address is reported rather than port "x" because the value reader keeps declared order. The
// failure is thrown as ArgError, so FAIL() runs only if record returns normally.
TEST(RecordJson, ArgumentFailureNamesTheArgument) {
  Json args =
      Json::parse(R"({"host":{"id":"h","label":"L","address":5,"port":"x","username":"u"}})");
  Args a("save_host", args, false);
  try {
    a.record<Host>("host", read_host);
    FAIL();
  } catch (const ArgError& e) {
    EXPECT_EQ(e.text,
              "invalid args `host` for command `save_host`: invalid type: integer `5`, expected a "
              "string");
  }
}

TEST(RecordJson, WritersUseDeclaredOrderAndEscapes) {
  AiConfig c{"https://x/v1", "k\x01\"", "m\xC3\xA9"};
  EXPECT_EQ(to_text(to_json(c)),
            R"({"base_url":"https://x/v1","api_key":"k\u0001\"","model":"mé"})");
  EXPECT_EQ(to_text(to_json(DbInfo{"/d/mirelkovan.db", 1, 4294967295u})),
            R"({"db_path":"/d/mirelkovan.db","hosts_count":1,"tunnels_count":4294967295})");
  BackupData b;
  b.groups = {"g"};
  EXPECT_EQ(backup_text(b),
            "{\n  \"hosts\": [],\n  \"groups\": [\n    \"g\"\n  ],\n  \"tunnels\": [],\n  "
            "\"ai_config\": null\n}");
}

}  // namespace
}  // namespace mk
