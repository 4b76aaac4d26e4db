// The monitoring commands by name against a real OpenSSH sshd on loopback: the Linux script on
// this machine, the macOS road with stand-in commands on the server's PATH, OS detection, the
// argument and session errors, and a session whose server has gone.
#include <sched.h>
#include <sys/statvfs.h>

#include <cmath>
#include <mutex>

#include "monitor/fake_macos.hpp"
#include "ssh/monitor/linux_resources.hpp"
#include "ssh/monitor/monitor_commands.hpp"
#include "ssh/monitor/os_detect.hpp"
#include "ssh/session_support.hpp"

namespace mk::test {
namespace {

class MonitorTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    static std::once_flag once;
    std::call_once(once, [this] { register_monitor_commands(w().d, app(), state()); });
  }

  // Registers settings for `sid` and remembers the server's key through a terminal connect
  // first (on-demand connects never trust an unknown key). As root the fixture's password user
  // logs in: its shell start-up files are the distribution's defaults, not this machine's.
  void register_host(SshdServer& sshd, const std::string& sid) {
    auto settings = [&](const std::string& session) {
      if (!sshd.password_user().empty()) {
        return config(sshd, session, sshd.password_user(), {{"password", sshd.password()}});
      }
      return key_config(sshd, session, sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh));
    };
    ASSERT_EQ(connect_trusting(settings(id("term-" + sid))), "connected");
    ASSERT_EQ(answer(call("register_session_config", {{"config", settings(sid)}})), "null");
  }

  static uint64_t non_loopback_rx() {
    uint64_t rx = 0;
    for (const auto& c : parse_net_dev(read_text_file("/proc/net/dev"))) {
      if (c.name != "lo") rx += c.rx;
    }
    return rx;
  }
};

TEST_F(MonitorTest, LinuxResourcesAndOsOfThisMachine) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  const std::string sid = id("linux");
  register_host(sshd, sid);

  uint64_t rx_before = non_loopback_rx();
  auto r = call("get_host_resources", {{"id", sid}});
  uint64_t rx_after = non_loopback_rx();
  ASSERT_TRUE(r) << r.error();
  const Json& v = *r;
  ASSERT_EQ(v.size(), 15u) << to_text(v);

  cpu_set_t cpus;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(v["cpu_cores"], CPU_COUNT(&cpus));  // what nproc prints
  EXPECT_EQ(v["memory_total_mb"], parse_meminfo(read_text_file("/proc/meminfo")).total_kb / 1024);
  EXPECT_LE(v["memory_used_mb"].get<uint64_t>(), v["memory_total_mb"].get<uint64_t>());
  struct statvfs root;
  ASSERT_EQ(::statvfs("/", &root), 0);
  double total = static_cast<double>(root.f_blocks) * static_cast<double>(root.f_frsize);
  EXPECT_NEAR(v["disk_total_bytes"].get<double>(), total, 1024.0);
  EXPECT_LE(v["disk_used_percent"].get<int>(), 100);
  double uptime = std::stod(read_text_file("/proc/uptime"));
  EXPECT_NEAR(v["uptime_seconds"].get<double>(), uptime, 30.0);
  EXPECT_GE(v["cpu_usage_percent"].get<double>(), 0.0);
  EXPECT_LE(v["cpu_usage_percent"].get<double>(), 100.0);
  EXPECT_GE(v["network_rx_bytes"].get<uint64_t>(), rx_before);
  EXPECT_LE(v["network_rx_bytes"].get<uint64_t>(), rx_after);

  std::string want_os = detect_distribution(read_text_file("/etc/os-release")).value_or("linux");
  EXPECT_EQ(answer(call("detect_os", {{"id", sid}})), want_os);
  if (read_text_file("/etc/os-release").find("\nID=debian\n") != std::string::npos) {
    EXPECT_EQ(want_os, "debian");
  }

  // The app's session closes once no command runs on it; the settings stay, so the next command
  // connects again. With the server gone both commands say why they could not connect.
  EXPECT_EQ(answer(call("ssh_session_exists", {{"id", sid}})), "false");
  sshd.stop();
  for (const char* command : {"get_host_resources", "detect_os"}) {
    auto gone = call(command, {{"id", sid}});
    ASSERT_FALSE(gone) << command;
    EXPECT_FALSE(gone.error().empty()) << command;
  }
}

TEST_F(MonitorTest, MacosHostThroughStandInCommands) {
  TempDir fakes("mk-fake-macos");
  ::chmod(fakes.path().c_str(), 0755);
  write_fake_macos(fakes.path());
  SshdServer sshd({.extra_config = {"SetEnv PATH=" + fakes.path().string() + ":/usr/bin:/bin"}});
  MK_SKIP_WITHOUT_SSHD(sshd);
  const std::string sid = id("mac");
  register_host(sshd, sid);

  auto r = w().d.answer("get_host_resources", {{"id", sid}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_text(*r), host_resources_text(fake_macos_record()));
  EXPECT_EQ(answer(call("detect_os", {{"id", sid}})), "macos");

  // Output that is no record: the reader's message and the whole output.
  write_fake_command(fakes.path(), "df", "echo 'df: warning' >&2; echo '/dev/x 1 1 1 5%% /'\n");
  write_fake_command(fakes.path(), "sysctl", "echo oops\n");
  auto bad = call("get_host_resources", {{"id", sid}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid resources JSON: ")) << bad.error();
  EXPECT_TRUE(bad.error().ends_with("})")) << bad.error();
}

TEST_F(MonitorTest, ArgumentAndSessionErrors) {
  for (const char* cmd : {"get_host_resources", "detect_os"}) {
    std::string c = cmd;
    EXPECT_EQ(answer(call(c, {{"id", id("nothing")}})), "error: Session config not found");
    EXPECT_EQ(answer(call(c, Json::object())), "error: invalid args `id` for command `" + c +
                                                   "`: command " + c + " missing required key id");
    EXPECT_EQ(answer(call(c, {{"id", 5}})), "error: invalid args `id` for command `" + c +
                                                "`: invalid type: integer `5`, expected a string");
  }
  // Local resources take no arguments and answer the whole record.
  auto local = call("get_local_resources", {{"ignored", true}});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->size(), 15u);
  EXPECT_GE((*local)["cpu_cores"].get<uint32_t>(), 1u);
}

}  // namespace
}  // namespace mk::test
