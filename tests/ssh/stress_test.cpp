// Sessions under load against the loopback sshd: one session floods while keystrokes, resizes
// and whole connects run on both sessions and a third from several threads at once, beside
// mailbox waits with deadlines that are woken as they start. The flood must arrive complete and
// every command must answer.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ssh/session_support.hpp"
#include "support/output_counter.hpp"
#include "support/waiter_load.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

class SshStressTest : public SshTest {};

TEST_F(SshStressTest, KeystrokesResizesAndConnectsWhileOneSessionFloods) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
  // As root, the fixture's unprivileged user: it has no shell start-up files to wait for.
  const std::string user = sshd.password_user().empty() ? sshd.key_user() : sshd.password_user();
  auto cfg = [&](const std::string& sid) {
    return config(sshd, sid, user, {{"key_path", key.private_key.string()}});
  };
  const std::string flood = id("flood"), typing = id("typing"), cycling = id("cycling");
  ASSERT_EQ(connect_trusting(cfg(flood)), "connected");
  ASSERT_EQ(connect_trusting(cfg(typing)), "connected");

  // '%' (octal 045) is in neither the prompt nor the typed command, so the count is exact.
  constexpr size_t kFloodBytes = 12'000'000;
  OutputCounter counter("ssh_data_" + flood, '%', "END-2MARK");
  app().set_watch([&](const std::string& n, const Json& p) { return counter.take(n, p); });
  const std::string command =
      "head -c " + std::to_string(kFloodBytes) +
      " /dev/zero | tr '\\0' '\\045' | fold -w 200; echo END-$((1+1))MARK\n";
  ASSERT_EQ(answer(call("write_ssh", {{"id", flood}, {"data", command}})), "null");

  // Commands dispatched without waiting, as the page sends them; answers are checked at the end.
  std::mutex answers_mu;
  std::vector<std::future<Result<Json>>> answers;
  auto send = [&](const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    {
      std::lock_guard l(answers_mu);
      answers.push_back(p->get_future());
    }
    w().d.dispatch(
        Call{name, std::move(args), false, [p](Result<Json> r) { p->set_value(std::move(r)); }});
  };
  // Mailbox waits with deadlines, each woken as it starts, share the runtime with it all.
  constexpr int kTrips = 3000;
  auto ping_pong = start_mailbox_ping_pong(8, kTrips);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        send("write_ssh", {{"id", typing}, {"data", i % 5 == 0 ? ":\n" : "#"}});
        send("resize_ssh", {{"id", typing}, {"rows", 24 + i % 9}, {"cols", 80 + t}});
        send("resize_ssh", {{"id", flood}, {"rows", 30 + t}, {"cols", 100 + i % 7}});
        if (i % 10 == 0) send("write_ssh", {{"id", flood}, {"data", "#\n"}});
        if (i % 8 == 0) std::this_thread::sleep_for(2ms);
      }
    });
  }
  // Whole connects (with their answer deadlines) and disconnects beside the flood.
  threads.emplace_back([&] {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(connect_trusting(cfg(cycling)), "connected");
      send("write_ssh", {{"id", cycling}, {"data", "echo hi\n"}});
      EXPECT_EQ(answer(call("disconnect_ssh", {{"id", cycling}})), "null");
    }
  });
  for (auto& t : threads) t.join();

  for (auto& side : ping_pong) {
    ASSERT_EQ(side.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(side.get(), kTrips);
  }
  EXPECT_TRUE(counter.wait_marker(180s));
  EXPECT_EQ(counter.count(), kFloodBytes);
  app().set_watch(nullptr);
  for (auto& f : answers) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answer(f.get()), "null");
  }
  // The typing session still answers, after every keystroke sent to it.
  EXPECT_EQ(answer(call("write_ssh", {{"id", typing}, {"data", "\necho B-$((2+3))DONE\n"}})),
            "null");
  std::string tail = shell_until(typing, "B-5DONE", 60s);
  EXPECT_NE(tail.find("B-5DONE"), std::string::npos)
      << tail.substr(tail.size() > 2000 ? tail.size() - 2000 : 0);
  for (const auto& sid : {flood, typing}) {
    EXPECT_EQ(answer(call("disconnect_ssh", {{"id", sid}})), "null");
  }
}

}  // namespace
}  // namespace mk::test
