// Saves 10,000 hosts through the dispatcher and lists them: save_host commands per second and
// the latency of get_hosts over the full table (on a real database file in a temporary folder).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "db/db_commands.hpp"
#include "db/db_state.hpp"
#include "lib/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// No window listens here: the store's change events go nowhere.
class NoWindows : public mk::EventSink {
 protected:
  void deliver(std::string, mk::Json) override {}
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // The host count; 10,000 unless given (CI runs a smaller store).
  const int kHosts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  // An odd count, so index size / 2 of the sorted times is the true middle: with 9 runs, index 4.
  constexpr int kListRuns = 9;
  std::string tmpl = (std::filesystem::temp_directory_path() / "mk-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in tmpl's own buffer, which is why tmpl.data() is passed rather
  // than a copy.
  std::filesystem::path dir = ::mkdtemp(tmpl.data());

  // Set to 1 by the first failing call; that stops both loops, skips the report and becomes the
  // exit code.
  int status = 0;
  {
    // The database and dispatcher live in this inner scope, so both are destroyed before
    // remove_all deletes the folder that holds the database file.
    auto db = mk::open_db(dir / "data", mk::KeyringUse::Never);
    if (!db) {
      std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
      return 1;
    }
    mk::Dispatcher d(mk::Runtime::get());
    NoWindows windows;
    mk::register_db_commands(d, *db.value(), windows);

    auto t0 = Clock::now();
    for (int i = 0; i < kHosts; ++i) {
      // The address spreads i over the last two octets: host 300 gets 10.0.1.44.
      mk::Json host = {
          {"id", "host-" + std::to_string(i)},
          {"label", "Host " + std::to_string(i)},
          {"address", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)},
          {"port", 22},
          {"username", "admin"},
          {"method", "password"},
          {"password", "pw-" + std::to_string(i)},
          {"group", "group-" + std::to_string(i % 20)}};
      auto r = d.call("save_host", {{"host", host}});
      if (!r) {
        std::fprintf(stderr, "save_host failed: %s\n", r.error().c_str());
        status = 1;
        break;
      }
    }
    double save_ms = ms_since(t0);

    std::vector<double> list_ms;
    size_t listed = 0;
    for (int run = 0; run < kListRuns && status == 0; ++run) {
      auto t1 = Clock::now();
      auto r = d.call("get_hosts");
      // The time is recorded before the answer is checked, so a failing call's time is also kept.
      list_ms.push_back(ms_since(t1));
      if (!r) {
        std::fprintf(stderr, "get_hosts failed: %s\n", r.error().c_str());
        status = 1;
      } else {
        // Only the last successful run's host count reaches the report.
        listed = r.value().size();
      }
    }
    if (status == 0) {
      std::sort(list_ms.begin(), list_ms.end());
      // For example, 10,000 saves in 2,000 ms prints 5000 commands/s.
      std::printf("host_store: save_host x%d: %.0f ms, %.0f commands/s\n", kHosts, save_ms,
                  kHosts / (save_ms / 1000.0));
      std::printf(
          "host_store: get_hosts over %zu hosts: median %.1f ms, min %.1f ms, max %.1f ms\n",
          listed, list_ms[list_ms.size() / 2], list_ms.front(), list_ms.back());
    }
  }
  std::error_code ec;
  // The error_code overload means a failed cleanup throws nothing and leaves status unchanged.
  std::filesystem::remove_all(dir, ec);
  return status;
}
