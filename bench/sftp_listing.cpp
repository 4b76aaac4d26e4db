// A large folder listing against the test sshd on loopback: sftp_list_dir through the command
// dispatcher (owner names included) with its time and peak memory growth, next to OpenSSH's
// `sftp -b` with `ls -l` of the same folder (its connection set-up taken off, its peak memory
// from the kernel); then what handing the answer to a page costs, step by step: the entries made
// JSON records, the answer's JSON text and size, and (with the window host built) the reply
// message and the outbox batch that carry it.
// Usage: mk_bench_sftp_listing [ENTRIES]   (default 100000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_host.hpp"
#include "counting_app.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "peak_memory.hpp"
#include "scratch_dir.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "ssh/sftp/file_entry.hpp"
#include "ssh/sftp/sftp_commands.hpp"
#include "stopwatch.hpp"
#ifdef MK_BENCH_WINDOW_HOST
#include "platform/bridge_message.hpp"
#include "platform/outbox.hpp"
#endif

namespace {

using mk::bench::Clock;
using mk::bench::seconds_since;
namespace fs = std::filesystem;

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// `n` entries: one in a hundred a folder, the rest empty files.
bool make_folder(const fs::path& dir, size_t n) {
  fs::create_directory(dir);
  for (size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 100 == 0 ? "dir-%06zu" : "file-%06zu.log", i);
    fs::path p = dir / name;
    if (i % 100 == 0) {
      if (::mkdir(p.c_str(), 0755) != 0) return false;
    } else {
      int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      ::close(fd);
    }
  }
  return true;
}

// The answer's records back as entries, to time their making alone.
std::vector<mk::FileEntry> entries_of(const mk::OrderedJson& answer) {
  std::vector<mk::FileEntry> out;
  out.reserve(answer.size());
  for (const auto& j : answer) {
    mk::FileEntry e;
    e.name = j["name"];
    e.size = j["size"];
    e.mtime = j["mtime"];
    e.is_dir = j["is_dir"];
    if (j.contains("permissions")) e.permissions = j["permissions"].get<std::string>();
    if (j.contains("owner")) e.owner = j["owner"].get<std::string>();
    out.push_back(std::move(e));
  }
  return out;
}

// The best of three runs of `f`, in seconds.
template <class F>
double best_of_three(F f) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void step(const char* what, double seconds) {
  std::printf("sftp listing hand-off: %s %.0f ms [load %s]\n", what, seconds * 1000,
              load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  if (n == 0) n = 1;
  mk::bench::BenchHost host;
  if (!host.ready("sftp_listing")) return 0;

  mk::bench::ScratchDir scratch("mk-bench-listing");
  if (!scratch.ok()) {
    std::printf("sftp_listing: no scratch folder\n");
    return 1;
  }
  const fs::path& work = scratch.path();
  ::chmod(work.c_str(), 0755);
  fs::path folder = work / "big";
  if (!make_folder(folder, n)) {
    std::printf("sftp_listing: could not make the folder\n");
    return 1;
  }

  mk::bench::CountingApp app;
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  mk::register_sftp_commands(d, app, state);
  std::string connected = mk::bench::connect_remembering(d, host, "bench");
  if (connected != "connected") {
    std::printf("sftp_listing: connect failed: %s\n", connected.c_str());
    return 1;
  }

  // Ours: the best of two listings, and the peak memory growth over both.
  double ours = 1e9;
  mk::Answer answer = mk::err("not listed");
  mk::bench::PeakMemory peak;
  for (int round = 0; round < 2; ++round) {
    answer = mk::err("not listed");  // the previous answer is let go first
    auto t0 = Clock::now();
    answer = d.answer("sftp_list_dir", {{"id", "bench"}, {"path", folder.string()}});
    ours = std::min(ours, seconds_since(t0));
  }
  peak.stop();
  if (!answer || answer.value().size() != n) {
    std::printf("sftp_listing: listing failed: %s\n",
                answer ? "wrong number of entries" : answer.error().c_str());
    return 1;
  }

  // OpenSSH: the same folder with `ls -l`, best of two, less the connection set-up.
  std::string batch = (work / "batch").string();
  std::string sftp = "sftp -F /dev/null -i '" + host.key.private_key.string() +
                     "' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                     " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -P " +
                     std::to_string(host.sshd.port()) + " -b '" + batch + "' " + host.user + "@" +
                     host.sshd.host() + " > /dev/null";
  double their_peak = 0;
  auto theirs = [&](const std::string& commands) {
    std::ofstream(batch, std::ios::trunc) << commands;
    auto t0 = Clock::now();
    mk::bench::CommandRun run = mk::bench::run_measured(sftp);
    double s = seconds_since(t0);
    if (run.status != 0)
      std::printf("  openssh sftp failed (%d) on: %s", run.status, commands.c_str());
    their_peak = std::max(their_peak, run.peak_mib);
    return s;
  };
  double setup = 1e9;
  for (int i = 0; i < 3; ++i) setup = std::min(setup, theirs("pwd\n"));
  their_peak = 0;
  double openssh = 1e9;
  for (int i = 0; i < 2; ++i)
    openssh = std::min(openssh, theirs("ls -l '" + folder.string() + "'\n"));
  openssh = std::max(openssh - setup, 1e-6);
  std::printf(
      "sftp listing of %zu entries: ours %.2f s through the dispatcher (owner names included), "
      "peak memory growth %.1f MiB; openssh sftp -b ls -l %.2f s, peak memory %.1f MiB; "
      "time ratio %.2fx (ours / openssh) [load %s]\n",
      n, ours, peak.growth_mib(), openssh, their_peak, ours / openssh, load_average().c_str());

  // What the answer costs on its way to a page.
  std::vector<mk::FileEntry> entries = entries_of(answer.value());
  step("entries to JSON records", best_of_three([&] {
         mk::OrderedJson records = mk::OrderedJson::array();
         for (const mk::FileEntry& e : entries) records.push_back(mk::file_entry_json(e));
       }));
  std::string text;
  double to_text_s = best_of_three([&] { text = mk::to_text(answer.value()); });
  std::printf(
      "sftp listing hand-off: answer of %zu entries is %.1f MiB of JSON (%.0f bytes an entry)\n", n,
      static_cast<double>(text.size()) / 1048576.0,
      static_cast<double>(text.size()) / static_cast<double>(n));
  step("answer to JSON text", to_text_s);
#ifdef MK_BENCH_WINDOW_HOST
  std::string message;
  step("reply message (the text the outbox queues)",
       best_of_three([&] { message = mk::reply_message(1, answer); }));
  std::string delivered;
  step("outbox batch", best_of_three([&] {
         std::deque<mk::OutboxEntry> queue;
         queue.push_back(mk::OutboxEntry{message, std::nullopt, 0});
         delivered = mk::take_batch(queue, mk::Outbox::kMaxBatchBytes);
       }));
  std::printf("sftp listing hand-off: the page gets %.1f MiB in one batch\n",
              static_cast<double>(delivered.size()) / 1048576.0);
#else
  std::printf("sftp listing hand-off: reply message and outbox: not measured (no window host)\n");
#endif
  (void)d.call("disconnect_ssh", {{"id", "bench"}});
  return 0;
}
