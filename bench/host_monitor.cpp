// Host monitoring figures against the test sshd on loopback: get_host_resources polled every
// interval on several terminal sessions (as the resources pane polls each connected pane), with
// the median and worst call time and this process's CPU share while polling.
// Usage: mk_bench_host_monitor [sessions] [seconds] [interval_ms]   (default 20 60 2000)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "ssh/monitor/linux_resources.hpp"
#include "ssh/monitor/monitor_commands.hpp"
#include "ssh/monitor/os_detect.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "stopwatch.hpp"
#include "support/headless_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using mk::Json;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Median wall time of running the uname probe and the Linux script here with sh, without SSH:
// what the host itself needs for one poll.
double local_script_ms(int runs) {
  std::string both = std::string(mk::kUnameProbe) + " >/dev/null; " +
                     std::string(mk::kLinuxResourcesScript) + " >/dev/null";
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    if (std::system(both.c_str()) != 0) return -1;
    ms.push_back(ms_since(t0));
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Calls in flight and the durations of those that answered.
struct Tally {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<double> ms;
  std::string first_error;
  size_t errors = 0;
  size_t in_flight = 0;

  void call(mk::Dispatcher& d, const std::string& id) {
    {
      std::lock_guard l(mu);
      ++in_flight;
    }
    auto t0 = Clock::now();
    d.dispatch(mk::Call{"get_host_resources", Json{{"id", id}}, false, [this, t0](mk::Answer a) {
                          std::lock_guard l(mu);
                          if (a) {
                            ms.push_back(ms_since(t0));
                          } else if (errors++ == 0) {
                            first_error = a.error();
                          }
                          --in_flight;
                          cv.notify_all();
                        }});
  }
  void wait_idle() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return in_flight == 0; });
  }
};

}  // namespace

int main(int argc, char** argv) {
  size_t sessions = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 60;
  long interval_ms = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 2000;
  if (sessions == 0) sessions = 1;
  if (interval_ms <= 0) interval_ms = 2000;

  mk::bench::BenchHost host;
  if (!host.ready("host_monitor")) return 0;

  // The terminals' readers may still send after main returns: the app outlives them.
  static mk::test::HeadlessApp& app = *new mk::test::HeadlessApp();
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  mk::register_monitor_commands(d, app, state);

  // Remember the host key once (on-demand sessions never trust an unknown key).
  std::string first = mk::bench::connect_remembering(d, host, "warm");
  if (first != "connected") {
    std::printf("host_monitor: connect failed: %s\n", first.c_str());
    return 1;
  }
  (void)d.call("disconnect_ssh", {{"id", "warm"}});

  // Connect every session as a terminal pane does (the sidebar polls a pane's session; a
  // session of the app connected on demand would close after each poll), all at once, then a
  // first, untimed poll of each.
  std::vector<std::string> ids;
  std::vector<std::future<std::string>> connects;
  Tally warmup;
  auto t_connect = Clock::now();
  for (size_t i = 0; i < sessions; ++i) {
    ids.push_back("mon-" + std::to_string(i));
    connects.push_back(std::async(std::launch::async, [&d, &host, id = ids.back()] {
      return mk::bench::connect_remembering(d, host, id);
    }));
  }
  for (auto& c : connects) {
    std::string a = c.get();
    if (a != "connected") {
      std::printf("host_monitor: connect failed: %s\n", a.c_str());
      return 1;
    }
  }
  for (const std::string& id : ids) warmup.call(d, id);
  warmup.wait_idle();
  if (warmup.errors) {
    std::printf("host_monitor: first poll failed: %s\n", warmup.first_error.c_str());
    return 1;
  }
  double connect_ms = ms_since(t_connect);

  double local_ms = local_script_ms(5);

  // Each session polls every interval, the sessions spread evenly over it.
  Tally polls;
  auto interval = std::chrono::milliseconds(interval_ms);
  auto start = Clock::now();
  double cpu0 = mk::bench::process_cpu_seconds();
  auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (long round = 0;; ++round) {
    auto round_start = start + round * interval;
    if (round_start >= end) break;
    for (size_t i = 0; i < sessions; ++i) {
      std::this_thread::sleep_until(round_start + interval * i / sessions);
      polls.call(d, ids[i]);
    }
  }
  std::this_thread::sleep_until(end);
  polls.wait_idle();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = mk::bench::process_cpu_seconds() - cpu0;

  std::vector<double>& ms = polls.ms;
  if (ms.empty()) {
    std::printf("host_monitor: no poll answered (%zu errors: %s)\n", polls.errors,
                polls.first_error.c_str());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  std::printf(
      "host monitor: %zu sessions polled every %ld ms for %.0f s: %zu calls, %zu errors; call "
      "time median %.1f ms, worst %.1f ms (goal: median < 50 ms); the host alone needs %.1f ms "
      "for the probe and the script (run here with sh, 200 ms of it the script's processor "
      "sample), so SSH adds %.1f ms at the median; client CPU %.2f %% of one core (goal < 5 %%); "
      "first poll of all sessions, with connect, %.0f ms\n",
      sessions, interval_ms, seconds, ms.size(), polls.errors, median, ms.back(), local_ms,
      median - local_ms, 100.0 * cpu / wall, connect_ms);
  for (const std::string& id : ids) (void)d.call("disconnect_ssh", {{"id", id}});
  return 0;
}
