// Local-forward figures against the test sshd on loopback, next to OpenSSH's `ssh -L` on the
// same server, the same cipher and the same destinations:
//  (a) one connection moving N MiB from the destination to the client, and one moving N MiB
//      from the client to the destination;
//  (b) C connections at once, each moving M MiB: total time and the forwarding process's peak
//      memory (VmHWM, and its growth over the idle process);
//  (c) for ours, the keystroke echo of a shell on the same SSH connection while (a) and (b) run,
//      next to the echo in the quiet seconds before them (what the machine's load alone gives).
// The forwarder runs in a child process (this program with --forwarder), so its memory is its
// own, as the ssh client's is. MK_BENCH_READ_AHEAD=off runs ours without the read-ahead.
// Usage: mk_bench_forward_throughput [N MiB=1024] [C=100] [M MiB=10]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "read_ahead_switch.hpp"
#include "ssh/forward/forward_commands.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "support/sshd_fixture.hpp"
#include "support/tcp_peers.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using mk::Json;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The CPU time a process has used so far (user and system), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  std::istringstream fields(text.substr(at + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's load averages, as /proc/loadavg gives them.
std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A field of /proc/PID/status in KiB ("VmHWM", "VmRSS").
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Reads everything from 127.0.0.1:port; the byte count.
uint64_t drain(uint16_t port) {
  mk::test::TcpClient c;
  return c.connect(port) ? c.discard_to_end(std::chrono::seconds(60)) : 0;
}

// Sends `bytes` to 127.0.0.1:port, ends the sending side and reads the sink's "got N"; N.
uint64_t fill(uint16_t port, uint64_t bytes) {
  mk::test::TcpClient c;
  if (!c.connect(port)) return 0;
  const std::string chunk(1u << 20, 'u');
  for (uint64_t sent = 0; sent < bytes; sent += chunk.size()) {
    if (!c.send_all(
            std::string_view(chunk).substr(0, std::min<uint64_t>(chunk.size(), bytes - sent)),
            std::chrono::seconds(60))) {
      return 0;
    }
  }
  c.shutdown_write();
  std::string reply = c.recv_to_end(std::chrono::seconds(60));
  return reply.rfind("got ", 0) == 0 ? std::strtoull(reply.c_str() + 4, nullptr, 10) : 0;
}

struct Figures {
  double single_s = 0;
  uint64_t single_bytes = 0;
  double up_s = 0;
  uint64_t up_bytes = 0;
  double multi_s = 0;
  uint64_t multi_bytes = 0;
  double single_cpu = 0, up_cpu = 0, multi_cpu = 0;  // the forwarder's CPU seconds per row
  long peak_kib = 0;
  long idle_kib = 0;
};

// Runs (a) and (b) against a forwarder listening on `single_port`, `up_port` (to a sink) and
// `multi_port`; `pid` is the forwarding process (for its memory), `mark` is told when the bulk
// starts, when the many connections start, and when it ends.
Figures measure(pid_t pid, uint16_t single_port, uint16_t up_port, uint64_t up_bytes,
                uint16_t multi_port, int connections,
                const std::function<void(const char*)>& mark) {
  Figures f;
  f.idle_kib = status_kib(pid, "VmRSS");
  mark("begin");
  double cpu0 = cpu_seconds(pid);
  auto t0 = Clock::now();
  f.single_bytes = drain(single_port);
  f.single_s = seconds_since(t0);
  f.single_cpu = cpu_seconds(pid) - cpu0;
  cpu0 = cpu_seconds(pid);
  t0 = Clock::now();
  f.up_bytes = fill(up_port, up_bytes);
  f.up_s = seconds_since(t0);
  f.up_cpu = cpu_seconds(pid) - cpu0;
  std::atomic<uint64_t> moved{0};
  std::vector<std::thread> clients;
  mark("many");
  cpu0 = cpu_seconds(pid);
  t0 = Clock::now();
  for (int i = 0; i < connections; ++i) {
    clients.emplace_back([&moved, multi_port] { moved += drain(multi_port); });
  }
  for (auto& t : clients) t.join();
  f.multi_s = seconds_since(t0);
  f.multi_cpu = cpu_seconds(pid) - cpu0;
  f.multi_bytes = moved;
  f.peak_kib = status_kib(pid, "VmHWM");
  mark("end");
  return f;
}

// ---- the forwarding child ------------------------------------------------------------------

// Records the shell's output of one session and when each echo of a probe came back.
class EchoApp : public mk::AppHandle {
 public:
  mk::Status build_app_window(const std::string&) override { return {}; }
  void expect(char c) {
    std::lock_guard l(mu_);
    want_ = c;
    seen_ = false;
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return seen_; });
  }

 protected:
  void deliver(std::string, Json payload) override {
    if (!payload.is_string()) return;
    std::lock_guard l(mu_);
    if (payload.get_ref<const std::string&>().find(want_) != std::string::npos) {
      seen_ = true;
      cv_.notify_all();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  char want_ = 0;
  bool seen_ = false;
};

int forwarder(char** argv) {
  // argv: sshd port, user, key path, then three pairs of listen port and destination port
  uint16_t sshd_port = static_cast<uint16_t>(std::atoi(argv[0]));
  std::string user = argv[1], key = argv[2];
  EchoApp app;
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  mk::register_forward_commands(d, app, state);
  Json config{{"id", "bench"},
              {"host", "127.0.0.1"},
              {"port", sshd_port},
              {"username", user},
              {"key_path", key}};
  auto a = d.call("connect_ssh", {{"config", config}});
  if (a && a->is_string() && a->get<std::string>().rfind("verification_needed:", 0) == 0) {
    a = d.call("confirm_connection", {{"id", "bench"}, {"addToKnownHosts", false}});
  }
  if (!a || *a != "connected") {
    std::printf("failed %s\n", a ? a->dump().c_str() : a.error().c_str());
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    auto r = d.call("start_local_forward", {{"id", "bench"},
                                            {"localPort", std::atoi(argv[3 + 2 * i])},
                                            {"destHost", "127.0.0.1"},
                                            {"destPort", std::atoi(argv[4 + 2 * i])}});
    if (!r) {
      std::printf("failed %s\n", r.error().c_str());
      return 1;
    }
  }
  // Keystrokes into the shell from "idle" to "end": the time until each echo comes back, apart
  // for the quiet seconds before the transfers (what the machine's load alone gives), the one
  // connection and the many at once.
  enum Phase { Waiting, Idle, One, Many, Done };
  std::atomic<int> phase{Waiting};
  std::vector<double> echoes_ms[3];  // Idle, One, Many
  std::thread typist([&] {
    const std::string keys = "abcdefghijklmnopqrstuvwxyz";
    size_t n = 0;
    while (phase.load() != Done) {
      if (phase.load() == Waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      char c = keys[n++ % keys.size()];
      app.expect(c);
      int during = phase.load();
      auto t0 = Clock::now();
      (void)d.call("write_ssh", {{"id", "bench"}, {"data", std::string(1, c)}});
      bool seen = app.wait(std::chrono::seconds(5));
      if (phase.load() == during && during != Done) {
        echoes_ms[during - Idle].push_back(seen ? seconds_since(t0) * 1000 : 5000);
      }
      if (n % 64 == 0) (void)d.call("write_ssh", {{"id", "bench"}, {"data", "\x15"}});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "idle") phase = Idle;
    if (line == "begin") phase = One;
    if (line == "many") phase = Many;
    if (line == "end") break;
  }
  phase = Done;
  typist.join();
  for (auto& v : echoes_ms) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
      return v.empty() ? 0.0 : v[static_cast<size_t>(q * (v.size() - 1))];
    };
    std::printf("echo %zu %.1f %.1f %.1f\n", v.size(), at(0.5), at(0.95),
                v.empty() ? 0.0 : v.back());
  }
  std::fflush(stdout);
  std::_Exit(0);  // sessions and relays go with the process
}

// ---- the parent ----------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  FILE* in = nullptr;   // its stdin
  FILE* out = nullptr;  // its stdout
};

Child spawn(const std::vector<std::string>& args, bool pipe_out) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], 0);
  if (pipe_out) posix_spawn_file_actions_adddup2(&fa, from[1], 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(to[0]);
  ::close(from[1]);
  c.in = fdopen(to[1], "w");
  c.out = fdopen(from[0], "r");
  return c;
}

std::string read_line(FILE* f) {
  char buf[512];
  if (!f || !std::fgets(buf, sizeof buf, f)) return {};
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

void finish(Child& c) {
  if (c.in) std::fclose(c.in);
  c.in = nullptr;
  if (c.pid > 0) {
    ::kill(c.pid, SIGTERM);
    ::waitpid(c.pid, nullptr, 0);
  }
  if (c.out) std::fclose(c.out);
}

bool wait_listening(uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    if (!mk::test::can_listen(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* read_ahead = mk::bench::apply_read_ahead_switch();
  if (argc > 1 && std::string(argv[1]) == "--forwarder") return forwarder(argv + 2);
  signal(SIGPIPE, SIG_IGN);
  uint64_t single_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  int connections = argc > 2 ? std::atoi(argv[2]) : 100;
  uint64_t each_mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10;
  mk::test::SshdServer sshd;
  if (!sshd.running()) {
    std::printf("forward_throughput: skipped (sshd unavailable: %s)\n", sshd.why().c_str());
    return 0;
  }
  auto key = sshd.make_client_key(mk::test::KeyType::Ed25519, mk::test::KeyFormat::OpenSsh);
  setenv("XDG_DATA_HOME", (sshd.dir() / "data").c_str(), 1);
  std::string user = sshd.password_user().empty() ? sshd.key_user() : sshd.password_user();
  mk::test::TcpServer single(mk::test::TcpServer::Mode::Source, 0, single_mib << 20);
  mk::test::TcpServer multi(mk::test::TcpServer::Mode::Source, 0, each_mib << 20);
  mk::test::TcpServer sink(mk::test::TcpServer::Mode::ReplyAfterEof);
  double total_mib = static_cast<double>(connections * each_mib);
  const std::string load_at_start = load_average();

  // Ours.
  uint16_t l1 = mk::test::free_port(), l2 = mk::test::free_port(), l3 = mk::test::free_port();
  Child ours = spawn(
      {"/proc/self/exe", "--forwarder", std::to_string(sshd.port()), user, key.private_key.string(),
       std::to_string(l1), std::to_string(single.port()), std::to_string(l2),
       std::to_string(multi.port()), std::to_string(l3), std::to_string(sink.port())},
      true);
  std::string ready = read_line(ours.out);
  if (ready != "ready") {
    std::printf("forward_throughput: forwarder did not start: %s\n", ready.c_str());
    finish(ours);
    return 1;
  }
  auto tell = [&](const char* m) {
    std::fprintf(ours.in, "%s\n", m);
    std::fflush(ours.in);
  };
  tell("idle");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Figures mine = measure(ours.pid, l1, l3, single_mib << 20, l2, connections, tell);
  std::string idle_echo = read_line(ours.out), one_echo = read_line(ours.out),
              many_echo = read_line(ours.out);
  finish(ours);

  // OpenSSH's client, same cipher.
  uint16_t s1 = mk::test::free_port(), s2 = mk::test::free_port(), s3 = mk::test::free_port();
  Child theirs = spawn({"ssh",
                        "-F",
                        "/dev/null",
                        "-N",
                        "-i",
                        key.private_key.string(),
                        "-o",
                        "IdentitiesOnly=yes",
                        "-o",
                        "BatchMode=yes",
                        "-o",
                        "StrictHostKeyChecking=no",
                        "-o",
                        "UserKnownHostsFile=/dev/null",
                        "-o",
                        "LogLevel=ERROR",
                        "-o",
                        "Ciphers=aes128-gcm@openssh.com",
                        "-p",
                        std::to_string(sshd.port()),
                        "-L",
                        std::to_string(s1) + ":127.0.0.1:" + std::to_string(single.port()),
                        "-L",
                        std::to_string(s2) + ":127.0.0.1:" + std::to_string(multi.port()),
                        "-L",
                        std::to_string(s3) + ":127.0.0.1:" + std::to_string(sink.port()),
                        user + "@127.0.0.1"},
                       false);
  if (!wait_listening(s1) || !wait_listening(s2) || !wait_listening(s3)) {
    std::printf("forward_throughput: ssh -L did not listen\n");
    finish(theirs);
    return 1;
  }
  Figures ssh = measure(theirs.pid, s1, s3, single_mib << 20, s2, connections, [](const char*) {});
  finish(theirs);

  bool complete = mine.single_bytes == (single_mib << 20) &&
                  ssh.single_bytes == (single_mib << 20) && mine.up_bytes == (single_mib << 20) &&
                  ssh.up_bytes == (single_mib << 20) &&
                  mine.multi_bytes == static_cast<uint64_t>(connections) * (each_mib << 20) &&
                  ssh.multi_bytes == mine.multi_bytes;
  std::printf(
      "local forward, %llu MiB on one connection each way and %d connections x %llu MiB%s "
      "(read-ahead %s; load average %s at the start, %s at the end)\n",
      static_cast<unsigned long long>(single_mib), connections,
      static_cast<unsigned long long>(each_mib), complete ? "" : " (INCOMPLETE TRANSFERS)",
      read_ahead, load_at_start.c_str(), load_average().c_str());
  auto line = [&](const char* who, const Figures& f) {
    std::printf(
        "  %-7s one down: %.2f s = %.1f MiB/s; one up: %.2f s = %.1f MiB/s; %d at once: %.2f s = "
        "%.1f MiB/s; peak memory %.1f MiB (+%.1f over idle)\n",
        who, f.single_s, single_mib / f.single_s, f.up_s, single_mib / f.up_s, connections,
        f.multi_s, total_mib / f.multi_s, f.peak_kib / 1024.0, (f.peak_kib - f.idle_kib) / 1024.0);
  };
  line("ours", mine);
  line("ssh -L", ssh);
  std::printf(
      "  ratios (ours vs ssh -L; goals: every row >= 1.0x, peak memory <= 1.5x): one down %.2fx, "
      "one up %.2fx, %d at once %.2fx; peak memory %.2fx\n",
      ssh.single_s / mine.single_s, ssh.up_s / mine.up_s, connections, ssh.multi_s / mine.multi_s,
      static_cast<double>(mine.peak_kib) / ssh.peak_kib);
  // CPU time is far steadier than wall time on a busy machine: it shows what each side costs.
  std::printf(
      "  CPU seconds of the forwarding process, ours / ssh -L: one down %.2f / %.2f, one up "
      "%.2f / %.2f, %d at once %.2f / %.2f\n",
      mine.single_cpu, ssh.single_cpu, mine.up_cpu, ssh.up_cpu, connections, mine.multi_cpu,
      ssh.multi_cpu);
  auto echo_line = [](const char* when, const std::string& text) {
    size_t n = 0;
    double p50 = 0, p95 = 0, worst = 0;
    if (std::sscanf(text.c_str(), "echo %zu %lf %lf %lf", &n, &p50, &p95, &worst) == 4) {
      std::printf(
          "  shell keystroke echo on the same connection %s: %zu probes, median %.1f ms, p95 "
          "%.1f ms, worst %.1f ms\n",
          when, n, p50, p95, worst);
    } else {
      std::printf("  shell keystroke echo %s: no figures (%s)\n", when, text.c_str());
    }
  };
  echo_line("before the transfers (the load alone)", idle_echo);
  echo_line("during the one connection each way (target < 50 ms)", one_echo);
  echo_line("during the many at once (target < 50 ms)", many_echo);
  return complete ? 0 : 1;
}
