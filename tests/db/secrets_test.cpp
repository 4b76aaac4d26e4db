#include <gtest/gtest.h>
#include <sys/stat.h>

#include <latch>
#include <map>
#include <thread>

#include "db/record_json.hpp"
#include "db/stored_secret.hpp"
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

// Routes log events to a writer on a temporary folder while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    auto w = log::LogWriter::open({.dir = dir_.path()});
    if (!w) {
      ADD_FAILURE() << w.error();
      return;
    }
    writer_ = std::move(w.value());
    writer_->start();
    previous_ = log::set_writer(writer_);
  }
  ~CapturedLog() { log::set_writer(previous_); }
  // Every line written so far.
  std::string text() {
    EXPECT_TRUE(writer_ && writer_->flush(std::chrono::seconds(10)));
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      all += read_file(e.path());
    return all;
  }

 private:
  TempDir dir_;
  std::shared_ptr<log::LogWriter> writer_;
  std::shared_ptr<log::LogWriter> previous_;
};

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

// A secret that no key of this run opens reads as absent; saving the record back without a new
// value (the editor sends the absent or empty field it was given, an import a null) must keep it,
// so that it opens again once its key is back. The run logs that it could not open it.
TEST(Secrets, UnreadableSecretsSurviveSavesWithoutANewValue) {
  CapturedLog log;

  Store s;
  ASSERT_EQ(s.call("save_host", host_json("h1", R"("password":"pw-one")")), "null");
  ASSERT_EQ(s.call("save_host", host_json("h2", R"("password":"pw-two")")), "null");
  ASSERT_EQ(s.call("save_host", host_json("h3", R"("password":"pw-three")")), "null");
  ASSERT_EQ(s.call("save_ai_config", R"({"baseUrl":"u","apiKey":"sk-kept","model":"m"})"), "null");
  const std::filesystem::path key = s.data_dir() / "mirelkovan.key";
  const std::filesystem::path saved = s.tmp().path() / "key.saved";
  std::filesystem::rename(key, saved);
  s.open();  // a run without the key (a fresh one is made)

  Json hosts = Json::parse(s.call("get_hosts"));
  for (const Json& h : hosts) EXPECT_EQ(h["password"], nullptr) << h;
  EXPECT_EQ(Json::parse(s.call("get_ai_config"))["api_key"], "");
  // Saves without a new value: absent, empty, and an import that names no password.
  EXPECT_EQ(s.call("save_host", host_json("h1", R"("label":"edited")")), "null");
  EXPECT_EQ(s.call("save_host", host_json("h2", R"("password":"")")), "null");
  std::filesystem::path backup = s.tmp().path() / "in.json";
  write_file(backup, R"({"hosts":[["h3","L3","10.0.0.3",22,"u",null,null,null,null,null]],
                         "groups":[],"tunnels":[],
                         "ai_config":{"base_url":"u2","api_key":"","model":"m"}})");
  EXPECT_EQ(s.call("import_data", Json{{"path", backup.string()}}.dump()), "null");
  EXPECT_EQ(s.call("save_ai_config", R"({"baseUrl":"u3","apiKey":"","model":"m"})"), "null");

  std::filesystem::rename(saved, key);  // the key is back
  s.open();
  hosts = Json::parse(s.call("get_hosts"));
  std::map<std::string, Json> by_id;
  for (const Json& h : hosts) by_id[h["id"]] = h;
  EXPECT_EQ(by_id["h1"]["password"], "pw-one");
  EXPECT_EQ(by_id["h1"]["label"], "edited");
  EXPECT_EQ(by_id["h2"]["password"], "pw-two");
  EXPECT_EQ(by_id["h3"]["password"], "pw-three");
  EXPECT_EQ(by_id["h3"]["label"], "L3");
  Json ai = Json::parse(s.call("get_ai_config"));
  EXPECT_EQ(ai["api_key"], "sk-kept");
  EXPECT_EQ(ai["base_url"], "u3");

  // With the key, an empty or absent value is the user's choice again and is stored.
  EXPECT_EQ(s.call("save_host", host_json("h1")), "null");
  EXPECT_EQ(s.rows("SELECT password FROM hosts WHERE id = 'h1'"), Rows{"NULL"});

  std::string text = log.text();
  const std::string line =
      "ERROR mirelkovan_lib::db: stored secret cannot be opened with the available data keys; it "
      "is kept until a new value is saved ";
  for (const char* fields : {"column=hosts.password id=h1", "column=hosts.password id=h2",
                             "column=hosts.password id=h3", "column=ai_config.api_key id=default"})
    EXPECT_NE(text.find(line + fields + "\n"), std::string::npos) << fields << "\n" << text;
  for (const char* secret : {"pw-one", "pw-two", "pw-three", "sk-kept", "mkenc1:"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Instances starting together on a fresh folder all start, and agree on one data key: what one
// seals, every other opens.
TEST(Secrets, InstancesStartingTogetherAgreeOnOneDataKey) {
  constexpr int kInstances = 4;
  for (int round = 0; round < 40; ++round) {
    TempDir dir;
    std::vector<std::optional<Result<SecretStore>>> stores(kInstances);
    std::latch start(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        stores[i].emplace(
            open_secret_store(dir.path(), dir.path() / "mirelkovan.db", KeyringUse::Never));
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kInstances; ++i) {
      ASSERT_TRUE(stores[i]->ok()) << "round " << round << ": " << stores[i]->error();
    }
    Result<std::string> sealed = stores[0]->value().seal("pw", kHostPasswordPurpose);
    ASSERT_TRUE(sealed.ok());
    for (int i = 1; i < kInstances; ++i) {
      EXPECT_EQ(stores[i]->value().open(sealed.value(), kHostPasswordPurpose),
                std::optional<std::string>("pw"))
          << "round " << round;
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"mirelkovan.key"});  // no temporary file left
  }
}

TEST(Secrets, FailedCommandsLogTheirFieldsAndNoSecret) {
  CapturedLog log;

  Store s;
  s.raw("CREATE TRIGGER no BEFORE INSERT ON hosts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(s.call("save_host", host_json("h7", R"("password":"top-secret-pw")")), "refused");
  EXPECT_EQ(s.call("delete_group", R"({"name":" default "})"), "Cannot delete Default group");
  EXPECT_EQ(s.call("save_ai_config", R"({"baseUrl":1,"apiKey":"k","model":"m"})"),
            "invalid args `baseUrl` for command `save_ai_config`: invalid type: integer `1`, "
            "expected a string");
  std::string text = log.text();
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
