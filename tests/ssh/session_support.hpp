#pragma once
// Shared pieces of the SSH session tests: a dispatcher with the SSH commands over its own
// state, a headless app that outlives every task, known_hosts.json in a temp folder, and
// helpers that drive commands by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "ssh/forward/forward_commands.hpp"
#include "ssh/session/page_sessions.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "ssh/sftp/sftp_commands.hpp"
#include "support/answers.hpp"
#include "support/headless_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/strict_sshd.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {

// One per test binary: reader tasks and connect tasks may outlive a test.
struct SshWorld {
  HeadlessApp app;
  SshState state = new_ssh_state();
  Dispatcher d{Runtime::get()};
  SshWorld() {
    register_ssh_commands(d, app, state);
    register_sftp_commands(d, app, state);
    register_forward_commands(d, app, state);
  }
  static SshWorld& get() {
    static SshWorld* w = new SshWorld();
    return *w;
  }
};

// Every test gets its own application-data folder (and so its own known_hosts.json).
class SshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    static int n = 0;
    prefix_ = "t" + std::to_string(++n) + "-" + std::to_string(::getpid()) + "-";
  }
  std::filesystem::path known_hosts_file() const {
    return data_.path() / "dev.mirelkovan.app" / "known_hosts.json";
  }

  SshWorld& w() { return SshWorld::get(); }
  HeadlessApp& app() { return w().app; }
  const SshState& state() { return w().state; }
  std::string id(const std::string& name) { return prefix_ + name; }

  Result<Json> call(const std::string& name, Json args) {
    return w().d.call(name, std::move(args));
  }
  static std::string answer(const Result<Json>& r) { return answer_text(r); }
  // A command from a window's page, answered as one text.
  std::string from(const PageRef& page, const std::string& name, Json args) {
    return answer(Result<Json>(w().d.answer(name, std::move(args), page)));
  }
  // What the back end does in the SSH layer when a page goes.
  void end_page(const PageRef& page) {
    page->end();
    close_page_sessions(state(), page);
  }

  static Json config(const SshdServer& sshd, const std::string& id, const std::string& user,
                     Json extra = Json::object()) {
    Json c = {{"id", id}, {"host", sshd.host()}, {"port", sshd.port()}, {"username", user}};
    for (auto& [k, v] : extra.items()) c[k] = v;
    return c;
  }
  // A password login on the strict server.
  static Json strict_config(const StrictSshd& server, const std::string& id) {
    return {{"id", id},
            {"host", server.host()},
            {"port", server.port()},
            {"username", server.user()},
            {"password", server.password()}};
  }
  static Json key_config(const SshdServer& sshd, const std::string& id, const ClientKey& key) {
    return config(sshd, id, sshd.key_user(), {{"key_path", key.private_key.string()}});
  }

  // connect_ssh, answering a host-key question with "remember".
  std::string connect_trusting(const Json& cfg) {
    std::string a = answer(call("connect_ssh", {{"config", cfg}}));
    if (a.starts_with("verification_needed:")) {
      a = answer(call("confirm_connection", {{"id", cfg["id"]}, {"addToKnownHosts", true}}));
    }
    return a;
  }

  // Shell output of session `sid` until `needle` shows up.
  std::string shell_until(const std::string& sid, const std::string& needle,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
    return app().wait_text("ssh_data_" + sid, needle, limit);
  }

  // Runs a coroutine to its end on the runtime (Result has no empty state: hence the optional).
  template <class T>
  static T run(asio::awaitable<T> a) {
    auto wrap = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return std::move(
        *asio::co_spawn(Runtime::get().executor(), wrap(std::move(a)), asio::use_future).get());
  }

 private:
  TempDir data_{"mk-ssh-data"};
  std::string prefix_;
};

}  // namespace mk::test
