// Terminal output paced by its reader: while the application has no room for a session's
// output, the reader waits, the channel stops being read and the server is held back by its SSH
// window; once there is room again, everything arrives, nothing lost.
#include <fstream>

#include "ssh/session_support.hpp"
#include "support/output_counter.hpp"
#include "support/paced_app.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// The app, state and dispatcher outlive every reader task of the test binary.
struct PacedWorld {
  PacedApp app;
  SshState state = new_ssh_state();
  Dispatcher d{Runtime::get()};
  PacedWorld() { register_ssh_commands(d, app, state); }
  static PacedWorld& get() {
    static PacedWorld* w = new PacedWorld();
    return *w;
  }
};

class SshFlowControlTest : public SshTest {};

// The last number the remote loop wrote to its progress file (0 before the first).
int progress(const std::filesystem::path& file) {
  std::ifstream f(file);
  int n = 0;
  f >> n;
  return n;
}

TEST_F(SshFlowControlTest, AReaderWithoutRoomHoldsTheServerBackAndLosesNothing) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  const std::string user = sshd.password_user().empty() ? sshd.key_user() : sshd.password_user();
  PacedWorld& w = PacedWorld::get();
  const std::string sid = id("paced");
  Json cfg = config(sshd, sid, user, {{"key_path", key.private_key.string()}});
  std::string a = answer(w.d.call("connect_ssh", {{"config", cfg}}));
  if (a.starts_with("verification_needed:")) {
    a = answer(w.d.call("confirm_connection", {{"id", sid}, {"addToKnownHosts", true}}));
  }
  ASSERT_EQ(a, "connected");

  // 200 steps of 100,000 '%' each (octal 045: in neither prompt nor command), each step noted
  // in a file on the server side once written.
  constexpr int kSteps = 200;
  constexpr size_t kStep = 100'000;
  const auto progress_file = sshd.dir() / "home" / ("progress-" + sid);
  OutputCounter counter("ssh_data_" + sid, '%', "FLOW-8END");
  w.app.set_watch([&](const std::string& n, const Json& p) { return counter.take(n, p); });
  w.app.set_room(false);
  const std::string command = "for i in $(seq 1 " + std::to_string(kSteps) + "); do head -c " +
                              std::to_string(kStep) + " /dev/zero | tr '\\0' '\\045'; echo $i > '" +
                              progress_file.string() + "'; done; echo FLOW-$((4+4))END\n";
  ASSERT_EQ(answer(w.d.call("write_ssh", {{"id", sid}, {"data", command}})), "null");

  // Without room nothing reaches the app, and the server stops well short of the end: its
  // progress stands still.
  int last = -1;
  auto still_since = std::chrono::steady_clock::now();
  auto give_up = still_since + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(200ms);
    int now = progress(progress_file);
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (now > 0 && std::chrono::steady_clock::now() - still_since > 1500ms) {
      break;
    }
  }
  EXPECT_GT(last, 0);
  EXPECT_LT(last, kSteps / 2) << "the server was not held back";
  EXPECT_EQ(counter.count(), 0u);

  // Commands still answer while the output waits.
  EXPECT_EQ(answer(w.d.call("resize_ssh", {{"id", sid}, {"rows", 30}, {"cols", 90}})), "null");
  EXPECT_EQ(answer(w.d.call("ssh_session_exists", {{"id", sid}})), "true");

  w.app.set_room(true);
  EXPECT_TRUE(counter.wait_marker(120s));
  EXPECT_EQ(counter.count(), kSteps * kStep);
  EXPECT_EQ(progress(progress_file), kSteps);
  w.app.set_watch(nullptr);
  EXPECT_EQ(answer(w.d.call("disconnect_ssh", {{"id", sid}})), "null");
}

}  // namespace
}  // namespace mk::test
