#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/record_json.hpp"
#include "lib/log_writer.hpp"
#include "lib/logging.hpp"
#include "store_fixture.hpp"

namespace mk::test {
namespace {

using mk::Host;
using Rows = std::vector<std::string>;

bool file_contains(const std::filesystem::path& p, std::string_view needle) {
  return read_file(p).find(needle) != std::string::npos;
}

TEST(Secrets, StoredSealedAnsweredInClear) {
  Store s;
  ASSERT_EQ(s.call("save_host", host_json("h", R"("password":"hunter2-pw")")), "null");
  ASSERT_EQ(s.call("save_ai_config", R"({"baseUrl":"u","apiKey":"sk-secret-key","model":"m"})"),
            "null");
  EXPECT_FALSE(file_contains(s.db_file(), "hunter2-pw"));
  EXPECT_FALSE(file_contains(s.db_file(), "sk-secret-key"));
  Rows stored = s.rows("SELECT password FROM hosts UNION ALL SELECT api_key FROM ai_config");
  ASSERT_EQ(stored.size(), 2u);
  for (const std::string& v : stored) EXPECT_TRUE(v.starts_with("mkenc1:")) << v;
  EXPECT_NE(stored[0], stored[1]);

  EXPECT_EQ(Json::parse(s.call("get_hosts"))[0]["password"], "hunter2-pw");
  EXPECT_EQ(Json::parse(s.call("get_ai_config"))["api_key"], "sk-secret-key");

  // The data key is in an owner-only file; the next start opens the same values.
  struct stat st {};
  ASSERT_EQ(::stat((s.data_dir() / "mirelkovan.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s.open();
  EXPECT_EQ(Json::parse(s.call("get_hosts"))[0]["password"], "hunter2-pw");
}

TEST(Secrets, LegacyPlainValuesReadAndAreSealedWhenSaved) {
  Store s;
  s.raw(
      "INSERT INTO hosts (id, label, address, port, username, password) VALUES "
      "('old','L','a',22,'u','plain-old')");
  s.raw("UPDATE ai_config SET api_key = 'plain-key'");
  Json hosts = Json::parse(s.call("get_hosts"));
  EXPECT_EQ(hosts[0]["password"], "plain-old");
  EXPECT_EQ(Json::parse(s.call("get_ai_config"))["api_key"], "plain-key");

  Host h = read_host(hosts[0]).value();
  ASSERT_EQ(s.call("save_host", Json{{"host", Json(to_json(h))}}.dump()), "null");
  EXPECT_TRUE(s.rows("SELECT password FROM hosts")[0].starts_with("mkenc1:"));
  EXPECT_EQ(Json::parse(s.call("get_hosts"))[0]["password"], "plain-old");
}

TEST(Secrets, ALostKeyLeavesRecordsListedButRefusesALossyBackup) {
  Store s;
  ASSERT_EQ(s.call("save_host", host_json("h", R"("password":"pw")")), "null");
  std::filesystem::remove(s.data_dir() / "mirelkovan.key");
  s.open();  // a new data key
  EXPECT_EQ(Json::parse(s.call("get_hosts"))[0]["password"], nullptr);
  EXPECT_EQ(s.call("export_data", Json{{"path", (s.tmp().path() / "b.json").string()}}.dump()),
            "Conversion error from type Text at index: 6, stored secret cannot be decrypted with "
            "the available data key");
  // Entering the password again stores it under the new key.
  ASSERT_EQ(s.call("save_host", host_json("h", R"("password":"pw2")")), "null");
  EXPECT_EQ(Json::parse(s.call("get_hosts"))[0]["password"], "pw2");
}

TEST(Secrets, FailedCommandsLogTheirFieldsAndNoSecret) {
  TempDir logs;
  auto w = log::LogWriter::open({.dir = logs.path()});
  ASSERT_TRUE(w.ok()) << w.error();
  std::shared_ptr<log::LogWriter> writer = std::move(w.value());
  writer->start();
  auto previous = log::set_writer(writer);

  Store s;
  s.raw("CREATE TRIGGER no BEFORE INSERT ON hosts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(s.call("save_host", host_json("h7", R"("password":"top-secret-pw")")), "refused");
  EXPECT_EQ(s.call("delete_group", R"({"name":" default "})"), "Cannot delete Default group");
  EXPECT_EQ(s.call("save_ai_config", R"({"baseUrl":1,"apiKey":"k","model":"m"})"),
            "invalid args `baseUrl` for command `save_ai_config`: invalid type: integer `1`, "
            "expected a string");
  ASSERT_TRUE(writer->flush(std::chrono::seconds(10)));
  log::set_writer(previous);

  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(logs.path()))
    text += read_file(e.path());
  EXPECT_NE(text.find(R"(ERROR mirelkovan_lib::db: command="save_host" host_id=h7 error=refused)"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          R"(ERROR mirelkovan_lib::db: command="delete_group" name= default  error=Cannot delete Default group)"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("top-secret-pw"), std::string::npos);
  EXPECT_EQ(text.find("save_ai_config"), std::string::npos);
}

}  // namespace
}  // namespace mk::test
