// SFTP transfer figures against the test sshd, each next to OpenSSH's `sftp` on the same link:
//  (a) loopback: one large file down and up through sftp_download / sftp_upload_from_path
//      against `sftp` get / put (with the peak memory growth of this process during our two
//      transfers, and our longest pause between progress events), and a folder of small files
//      down and up through sftp_download_dir / sftp_upload_dir against `sftp` get -r / put -r;
//  (b) a relay adding 50 ms each way: the same file and folder transfers;
//  (c) a relay carrying 64 KiB/s each way: a file and a folder of 8 files each way, every one of
//      which must end (its time is printed, or its error).
// OpenSSH's times have its connection set-up over the same link (an empty batch, best of three)
// taken off.
// MK_BENCH_READ_AHEAD=off runs ours without the read-ahead.
// Usage: mk_bench_sftp_transfer [MiB [files [delay-MiB [delay-files [slow-KiB]]]]]
//   defaults 1024 2000 1024 2000 3072; the slow folder holds 8 files of slow-KiB/6 each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "peak_memory.hpp"
#include "read_ahead_switch.hpp"
#include "scratch_dir.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "ssh/sftp/sftp_commands.hpp"
#include "stopwatch.hpp"
#include "support/sshd_fixture.hpp"
#include "support/tcp_relay.hpp"

namespace {

using mk::Json;
using mk::bench::Clock;
using mk::bench::PeakMemory;
using mk::bench::seconds_since;
namespace fs = std::filesystem;

// Counts progress events and notes the longest pause between two of them (a transfer that
// stalls shows here).
class CountingApp : public mk::AppHandle {
 public:
  mk::Status build_app_window(const std::string&) override { return {}; }
  size_t events() const { return events_.load(); }
  void reset_pause() {
    std::lock_guard l(mu_);
    last_ = {};
    longest_ = 0;
  }
  double longest_pause() {
    std::lock_guard l(mu_);
    return longest_;
  }

 protected:
  void deliver(std::string name, Json) override {
    if (name != "sftp_transfer_progress") return;
    ++events_;
    std::lock_guard l(mu_);
    auto now = Clock::now();
    if (last_ != Clock::time_point{})
      longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  std::atomic<size_t> events_{0};
  std::mutex mu_;
  Clock::time_point last_{};
  double longest_ = 0;
};

std::string answer(const mk::Result<Json>& r) {
  if (!r) return "error: " + r.error();
  return r.value().is_string() ? r.value().get<std::string>() : mk::to_text(r.value());
}

void write_random(const fs::path& p, size_t bytes, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 16);
  for (size_t written = 0; written < bytes;) {
    for (auto& v : block) v = gen();
    size_t n = std::min(bytes - written, block.size() * sizeof(uint64_t));
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

size_t arg(int argc, char** argv, int i, size_t fallback) {
  size_t v = argc > i ? std::strtoul(argv[i], nullptr, 10) : fallback;
  return v == 0 ? fallback : v;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* read_ahead = mk::bench::apply_read_ahead_switch();
  const size_t mib = arg(argc, argv, 1, 1024);
  const size_t files = arg(argc, argv, 2, 2000);
  const size_t delay_mib = arg(argc, argv, 3, 1024);
  const size_t delay_files = arg(argc, argv, 4, 2000);
  const size_t slow_kib = arg(argc, argv, 5, 3072);
  mk::test::SshdServer sshd;
  if (!sshd.running()) {
    std::printf("sftp_transfer: skipped (sshd unavailable: %s)\n", sshd.why().c_str());
    return 0;
  }
  auto key = sshd.make_client_key(mk::test::KeyType::Ed25519, mk::test::KeyFormat::OpenSsh);
  setenv("XDG_DATA_HOME", (sshd.dir() / "data").c_str(), 1);
  std::string user = sshd.password_user().empty() ? sshd.key_user() : sshd.password_user();

  mk::bench::ScratchDir scratch("mk-bench-sftp");
  if (!scratch.ok()) {
    std::printf("sftp_transfer: no scratch folder\n");
    return 1;
  }
  const fs::path& work = scratch.path();
  ::chmod(work.c_str(), 0777);
  auto path = [&](const std::string& name) { return (work / name).string(); };

  write_random(work / "big", mib << 20, 1);
  if (delay_mib == mib) {
    fs::create_hard_link(work / "big", work / "delay-big");
  } else {
    write_random(work / "delay-big", delay_mib << 20, 1);
  }
  // A folder of `n` small files in 20 subfolders.
  auto make_tree = [&](const std::string& name, size_t n) {
    std::mt19937 gen(2);
    for (size_t i = 0; i < n; ++i) {
      fs::path dir = work / name / ("d" + std::to_string(i % 20));
      fs::create_directories(dir);
      write_random(dir / ("f" + std::to_string(i)), 512 + gen() % 7680, static_cast<unsigned>(i));
    }
  };
  make_tree("tree", files);
  make_tree("delay-tree", delay_files);
  write_random(work / "slow", slow_kib << 10, 3);
  fs::create_directory(work / "slow-tree");
  for (int i = 0; i < 8; ++i)
    write_random(work / "slow-tree" / ("f" + std::to_string(i)), (slow_kib << 10) / 6, i);
  std::system(("chmod -R a+rwX '" + work.string() + "'").c_str());

  CountingApp app;
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  mk::register_sftp_commands(d, app, state);
  auto connect = [&](const std::string& id, uint16_t port) {
    Json config = {{"id", id},
                   {"host", sshd.host()},
                   {"port", port},
                   {"username", user},
                   {"key_path", key.private_key.string()}};
    std::string a = answer(d.call("connect_ssh", {{"config", config}}));
    if (a.rfind("verification_needed:", 0) == 0) {
      a = answer(d.call("confirm_connection", {{"id", id}, {"addToKnownHosts", true}}));
    }
    if (a != "connected")
      std::printf("sftp_transfer: connect %s failed: %s\n", id.c_str(), a.c_str());
    return a == "connected";
  };

  // One link: our transfers on session `id` and OpenSSH's through `port`.
  struct Link {
    std::string id;
    uint16_t port;
    double setup = 0;  // OpenSSH's connection set-up over this link
  };
  auto theirs = [&](const Link& link, const std::string& commands) {
    std::ofstream(path("batch"), std::ios::trunc) << commands;
    std::string sftp = "sftp -F /dev/null -i '" + key.private_key.string() +
                       "' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                       " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -P " +
                       std::to_string(link.port) + " -b '" + path("batch") + "' " + user + "@" +
                       sshd.host() + " > /dev/null";
    auto t0 = Clock::now();
    int rc = std::system(sftp.c_str());
    if (rc != 0) std::printf("  openssh sftp failed (%d) on: %s", rc, commands.c_str());
    return std::max(seconds_since(t0) - link.setup, 1e-6);
  };
  auto setup_of = [&](Link& link) {
    link.setup = 0;
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, theirs(link, "pwd\n"));
    link.setup = best;
  };
  // Runs one of our transfers; its time, or a negative time after printing its failure.
  auto ours = [&](const char* command, Json args, const std::string& want) {
    auto t0 = Clock::now();
    std::string a = answer(d.call(command, std::move(args)));
    double s = seconds_since(t0);
    if (a != want) {
      std::printf("  %s failed after %.1f s: %s\n", command, s, a.c_str());
      return -s;
    }
    return s;
  };
  // `amount` per second in `unit`: MiB for files, files for folders.
  auto report = [&](const char* link, const std::string& what, double ours_s, double theirs_s,
                    double amount, const char* unit, const char* goal) {
    std::printf(
        "sftp %s %s: ours %s%.2f s = %.1f %s/s; openssh sftp %.2f s = %.1f %s/s; ratio %.2fx "
        "(goal %s) [load %s]\n",
        link, what.c_str(), ours_s < 0 ? "FAILED after " : "", std::abs(ours_s),
        amount / std::abs(ours_s), unit, theirs_s, amount / theirs_s, unit,
        ours_s < 0 ? 0.0 : theirs_s / ours_s, goal, load_average().c_str());
  };
  // One file down and up, then one folder down and up, ours and OpenSSH's, on one link.
  auto run_link = [&](const char* label, const char* tag, Link& link, const std::string& file,
                      double mb, const std::string& tree, size_t tree_files, const char* goal_files,
                      const char* goal_folders, bool memory, int rounds) {
    std::string lbl = tag;
    std::optional<PeakMemory> peak;
    if (memory) peak.emplace();
    size_t events_before = app.events();
    app.reset_pause();
    // Best of `rounds` on each side (small sizes on a busy machine are noisy).
    double down = 1e9, up = 1e9, their_down = 1e9, their_up = 1e9, pause = 0;
    auto best = [](double& keep, double t) {
      keep = keep < 0 ? keep : (t < 0 ? t : std::min(keep, t));
    };
    std::string each;  // our download's time in every round: a stall shows as an outlier
    double cpu = 0;    // this process's CPU seconds in our downloads
    for (int r = 0; r < rounds; ++r) {
      app.reset_pause();
      double cpu0 = mk::bench::process_cpu_seconds();
      double t =
          ours("sftp_download",
               {{"id", link.id}, {"remotePath", path(file)}, {"localPath", path(lbl + ".down")}},
               "{\"filename\":\"" + file + "\"}");
      cpu += mk::bench::process_cpu_seconds() - cpu0;
      best(down, t);
      each += (each.empty() ? "" : " ") + std::to_string(t).substr(0, 5);
      pause = std::max(pause, app.longest_pause());
      best(up, ours("sftp_upload_from_path",
                    {{"id", link.id}, {"localPath", path(file)}, {"remotePath", path(lbl + ".up")}},
                    "null"));
      fs::remove(work / (lbl + ".down"));
      fs::remove(work / (lbl + ".up"));
    }
    if (peak) peak->stop();
    size_t events = app.events() - events_before;
    for (int r = 0; r < rounds; ++r) {
      best(their_down, theirs(link, "get '" + path(file) + "' '" + path(lbl + ".down") + "'\n"));
      best(their_up, theirs(link, "put '" + path(file) + "' '" + path(lbl + ".up") + "'\n"));
      fs::remove(work / (lbl + ".down"));
      fs::remove(work / (lbl + ".up"));
    }
    char what[96];
    std::snprintf(what, sizeof what, "download of %.0f %s", mb >= 1 ? mb : mb * 1024,
                  mb >= 1 ? "MiB" : "KiB");
    report(label, what, down, their_down, mb, "MiB", goal_files);
    std::printf(
        "  longest pause between our download's progress events %.2f s; its rounds: %s s; CPU "
        "%.2f s per round\n",
        pause, each.c_str(), cpu / rounds);
    what[0] = 0;
    std::snprintf(what, sizeof what, "upload of %.0f %s", mb >= 1 ? mb : mb * 1024,
                  mb >= 1 ? "MiB" : "KiB");
    report(label, what, up, their_up, mb, "MiB", goal_files);
    if (peak) {
      std::printf(
          "  our two transfers: %zu progress events; peak memory growth %.1f MiB "
          "(limit 64 MiB)\n",
          events, peak->growth_mib());
    }

    fs::create_directory(work / ("up-ours-" + lbl));
    fs::create_directory(work / ("up-theirs-" + lbl));
    std::system(("chmod a+rwx '" + path("up-ours-" + lbl) + "' '" + path("up-theirs-" + lbl) + "'")
                    .c_str());
    double tree_down = ours(
        "sftp_download_dir",
        {{"id", link.id}, {"remotePath", path(tree)}, {"localDirPath", path("down-ours-" + lbl)}},
        "null");
    double tree_up = ours(
        "sftp_upload_dir",
        {{"id", link.id}, {"localDirPath", path(tree)}, {"remoteBasePath", path("up-ours-" + lbl)}},
        "null");
    double their_tree_down =
        theirs(link, "get -r '" + path(tree) + "' '" + path("down-theirs-" + lbl) + "'\n");
    double their_tree_up =
        theirs(link, "put -r '" + path(tree) + "' '" + path("up-theirs-" + lbl) + "'\n");
    for (const char* side : {"down-ours-", "up-ours-", "down-theirs-", "up-theirs-"}) {
      std::error_code ec;
      fs::remove_all(work / (side + lbl), ec);
    }
    std::snprintf(what, sizeof what, "folder of %zu files download", tree_files);
    report(label, what, tree_down, their_tree_down, double(tree_files), "files", goal_folders);
    std::snprintf(what, sizeof what, "folder of %zu files upload", tree_files);
    report(label, what, tree_up, their_tree_up, double(tree_files), "files", goal_folders);
  };

  using namespace std::chrono_literals;
  mk::test::TcpRelay delay_relay(sshd.port(), {.delay = 50ms});
  mk::test::TcpRelay slow_relay(sshd.port(), {.bytes_per_second = 64 * 1024});
  Link loopback{"bench", sshd.port()};
  Link delayed{"bench-delay", delay_relay.port()};
  Link slow{"bench-slow", slow_relay.port()};
  std::printf("sftp_transfer: load average at start %s; read-ahead %s\n", load_average().c_str(),
              read_ahead);
  for (Link* link : {&loopback, &delayed, &slow}) {
    if (!connect(link->id, link->port)) return 1;
    setup_of(*link);
  }

  run_link("loopback", "loop", loopback, "big", double(mib), "tree", files, ">= 1.2x", ">= 1.0x",
           true, std::clamp(256 / static_cast<int>(std::min<size_t>(mib, 256)), 1, 5));
  run_link("50 ms each way", "delay", delayed, "delay-big", double(delay_mib), "delay-tree",
           delay_files, ">= 1.0x", ">= 1.0x", false, 1);
  run_link("64 KiB/s each way", "slow", slow, "slow", double(slow_kib) / 1024, "slow-tree", 8,
           "every transfer ends", "every transfer ends", false, 1);
  for (Link* link : {&loopback, &delayed, &slow})
    (void)d.call("disconnect_ssh", {{"id", link->id}});
  return 0;
}
