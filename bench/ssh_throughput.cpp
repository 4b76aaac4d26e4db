// SSH session figures against the test sshd on loopback, each next to OpenSSH's own client:
//  (a) shell output throughput: `cat` of a file through a shell session's "ssh_data_" events,
//      against `ssh host cat file`;
//  (b) connect + authenticate + first shell output, against `ssh host true`;
//  (c) what any poll in the program pays for the read-ahead's definition of poll (GLib's main
//      loop polls all the time), against a call straight to the C library's.
// MK_BENCH_READ_AHEAD=off runs (a) and (b) without the read-ahead.
// Usage: mk_bench_ssh_throughput [MiB]   (default 256)
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "bench_host.hpp"
#include "counting_app.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "read_ahead_switch.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "stopwatch.hpp"

namespace {

using mk::Json;
using mk::bench::Clock;
using mk::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (mib == 0) mib = 1;
  const char* read_ahead = mk::bench::apply_read_ahead_switch();
  mk::bench::BenchHost host;
  if (!host.ready("ssh_throughput")) return 0;
  const mk::test::SshdServer& sshd = host.sshd;
  const mk::test::ClientKey& key = host.key;
  const std::string& user = host.user;

  // A text file of 1000-character lines (a pty passes text through unchanged but for CR).
  std::string file = (sshd.dir() / "payload.txt").string();
  {
    std::ofstream f(file, std::ios::binary);
    std::string line(999, 'x');
    line += '\n';
    for (size_t written = 0; written < mib * 1024 * 1024; written += line.size()) f << line;
  }

  mk::bench::CountingApp app;
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  std::string ssh = "ssh -F /dev/null -i '" + key.private_key.string() +
                    "' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                    " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -p " +
                    std::to_string(sshd.port()) + " " + user + "@" + sshd.host();

  // Remember the host key once.
  std::string first = mk::bench::connect_remembering(d, host, "warm");
  if (first != "connected") {
    std::printf("ssh_throughput: connect failed: %s\n", first.c_str());
    return 1;
  }

  // (a) Throughput.
  const std::string marker = "END_OF_PAYLOAD";
  app.arm("ssh_data_warm", marker);
  auto t0 = Clock::now();
  double cpu0 = mk::bench::process_cpu_seconds();
  (void)d.call("write_ssh",
               {{"id", "warm"}, {"data", "cat '" + file + "'; echo END_OF_PAY\"\"LOAD\n"}});
  if (!app.wait_marker(std::chrono::seconds(600))) {
    std::printf("ssh_throughput: shell output did not finish\n");
    return 1;
  }
  double ours = seconds_since(t0);
  double ours_cpu = mk::bench::process_cpu_seconds() - cpu0;
  size_t bytes = app.bytes();
  t0 = Clock::now();
  int rc = std::system((ssh + " cat '" + file + "' > /dev/null").c_str());
  double theirs = seconds_since(t0);
  if (rc != 0) std::printf("ssh_throughput: openssh client failed (%d)\n", rc);
  // The same through a pseudo-terminal, as a shell session's output goes.
  t0 = Clock::now();
  (void)std::system((ssh + " -tt cat '" + file + "' > /dev/null").c_str());
  double theirs_tty = seconds_since(t0);
  double mb = static_cast<double>(mib);
  std::printf(
      "ssh shell output (read-ahead %s): %zu MiB (%zu bytes of events) in %.2f s = %.1f MiB/s "
      "(%.2f CPU s); openssh cat: %.2f s = %.1f MiB/s; ratio %.2fx (target >= 0.7x)\n",
      read_ahead, mib, bytes, ours, mb / ours, ours_cpu, theirs, mb / theirs, theirs / ours);
  std::printf("  openssh cat through a pty (-tt): %.2f s = %.1f MiB/s; ratio to that %.2fx\n",
              theirs_tty, mb / theirs_tty, theirs_tty / ours);
  (void)d.call("disconnect_ssh", {{"id", "warm"}});

  // (b) Connect + authenticate + first shell output, best of a few runs each.
  const int runs = 5;
  double best_ours = 1e9, best_theirs = 1e9;
  for (int i = 0; i < runs; ++i) {
    std::string id = "c" + std::to_string(i);
    app.arm("ssh_data_" + id, {});
    t0 = Clock::now();
    std::string a = mk::bench::answer_text(d.call("connect_ssh", {{"config", host.config(id)}}));
    if (a != "connected" || !app.wait_first(std::chrono::seconds(30))) {
      std::printf("ssh_throughput: connect %d failed: %s\n", i, a.c_str());
      return 1;
    }
    best_ours = std::min(best_ours, seconds_since(t0));
    (void)d.call("disconnect_ssh", {{"id", id}});
    t0 = Clock::now();
    (void)std::system((ssh + " true").c_str());
    best_theirs = std::min(best_theirs, seconds_since(t0));
  }
  std::printf(
      "ssh connect+auth+first output: %.1f ms; openssh `ssh host true`: %.1f ms; "
      "ratio %.2fx (target <= 1.2x)\n",
      best_ours * 1000, best_theirs * 1000, best_ours / best_theirs);

  // (c) A poll of one idle socket, best of a few rounds each way.
  using PollFn = int (*)(pollfd*, nfds_t, int);
  auto libc_poll = reinterpret_cast<PollFn>(::dlsym(RTLD_NEXT, "poll"));
  int pair[2];
  if (libc_poll && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    pollfd idle{pair[0], POLLIN, 0};
    const int calls = 200000;
    auto per_call = [&](PollFn f) {
      t0 = Clock::now();
      for (int i = 0; i < calls; ++i) f(&idle, 1, 0);
      return seconds_since(t0) * 1e9 / calls;
    };
    double through = 1e9, straight = 1e9;
    for (int i = 0; i < 5; ++i) {
      through = std::min(through, per_call(&::poll));
      straight = std::min(straight, per_call(libc_poll));
    }
    std::printf(
        "poll of an idle socket: %.1f ns through the program's poll; C library's: %.1f ns\n",
        through, straight);
    ::close(pair[0]);
    ::close(pair[1]);
  }
  return 0;
}
