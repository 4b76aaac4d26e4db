// SFTP transfer figures against the test sshd on loopback, each next to OpenSSH's `sftp`:
//  (a) one large file down and up through sftp_download / sftp_upload_from_path (progress
//      events captured headless) against `sftp` get / put, with the peak memory growth of this
//      process during our two transfers;
//  (b) a folder of 2,000 small files down and up through sftp_download_dir / sftp_upload_dir
//      against `sftp` get -r / put -r.
// OpenSSH's times have its connection set-up (an empty batch, best of three) taken off.
// Usage: mk_bench_sftp_transfer [MiB]   (default 1024)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "peak_memory.hpp"
#include "scratch_dir.hpp"
#include "ssh/session/ssh_commands.hpp"
#include "ssh/sftp/sftp_commands.hpp"
#include "stopwatch.hpp"
#include "support/sshd_fixture.hpp"

namespace {

using mk::Json;
using mk::bench::Clock;
using mk::bench::PeakMemory;
using mk::bench::seconds_since;
namespace fs = std::filesystem;

// Counts progress events and keeps nothing else.
class CountingApp : public mk::AppHandle {
 public:
  mk::Status build_app_window(const std::string&) override { return {}; }
  size_t events() const { return events_.load(); }

 protected:
  void deliver(std::string name, Json) override {
    if (name == "sftp_transfer_progress") ++events_;
  }

 private:
  std::atomic<size_t> events_{0};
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

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (mib == 0) mib = 1;
  const size_t small_files = mib >= 256 ? 2000 : 200;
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
  fs::create_directory(work / "tree");
  std::mt19937 gen(2);
  for (size_t i = 0; i < small_files; ++i) {
    fs::path dir = work / "tree" / ("d" + std::to_string(i % 20));
    fs::create_directories(dir);
    write_random(dir / ("f" + std::to_string(i)), 512 + gen() % 7680, static_cast<unsigned>(i));
  }
  std::system(("chmod -R a+rwX '" + work.string() + "'").c_str());

  CountingApp app;
  mk::SshState state = mk::new_ssh_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_ssh_commands(d, app, state);
  mk::register_sftp_commands(d, app, state);
  Json config = {{"id", "bench"},
                 {"host", sshd.host()},
                 {"port", sshd.port()},
                 {"username", user},
                 {"key_path", key.private_key.string()}};
  std::string first = answer(d.call("connect_ssh", {{"config", config}}));
  if (first.rfind("verification_needed:", 0) == 0) {
    first = answer(d.call("confirm_connection", {{"id", "bench"}, {"addToKnownHosts", true}}));
  }
  if (first != "connected") {
    std::printf("sftp_transfer: connect failed: %s\n", first.c_str());
    return 1;
  }

  std::string sftp = "sftp -F /dev/null -i '" + key.private_key.string() +
                     "' -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                     " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -P " +
                     std::to_string(sshd.port()) + " -b '" + path("batch") + "' " + user + "@" +
                     sshd.host() + " > /dev/null";
  auto theirs = [&](const std::string& commands) {
    std::ofstream(path("batch"), std::ios::trunc) << commands;
    auto t0 = Clock::now();
    int rc = std::system(sftp.c_str());
    if (rc != 0) std::printf("  openssh sftp failed (%d) on: %s", rc, commands.c_str());
    return seconds_since(t0);
  };
  double setup = 1e9;
  for (int i = 0; i < 3; ++i) setup = std::min(setup, theirs("pwd\n"));
  // `amount` per second in `unit`: MiB for files, files for folders.
  auto report = [&](const char* what, double ours_s, double theirs_s, double amount,
                    const char* unit, const char* goal) {
    theirs_s = std::max(theirs_s - setup, 1e-6);
    std::printf(
        "sftp %s: ours %.2f s = %.1f %s/s; openssh sftp %.2f s = %.1f %s/s; ratio "
        "%.2fx (goal %s)\n",
        what, ours_s, amount / ours_s, unit, theirs_s, amount / theirs_s, unit, theirs_s / ours_s,
        goal);
  };

  // (a) One large file each way.
  double mb = static_cast<double>(mib);
  PeakMemory peak;
  size_t events_before = app.events();
  auto t0 = Clock::now();
  std::string a = answer(
      d.call("sftp_download",
             {{"id", "bench"}, {"remotePath", path("big")}, {"localPath", path("big.down")}}));
  double down = seconds_since(t0);
  if (a != "{\"filename\":\"big\"}") std::printf("  download failed: %s\n", a.c_str());
  t0 = Clock::now();
  a = answer(d.call("sftp_upload_from_path",
                    {{"id", "bench"}, {"localPath", path("big")}, {"remotePath", path("big.up")}}));
  double up = seconds_since(t0);
  if (a != "null") std::printf("  upload failed: %s\n", a.c_str());
  peak.stop();
  size_t events = app.events() - events_before;
  fs::remove(work / "big.down");
  fs::remove(work / "big.up");
  double their_down = theirs("get '" + path("big") + "' '" + path("big.down") + "'\n");
  double their_up = theirs("put '" + path("big") + "' '" + path("big.up") + "'\n");
  report("download", down, their_down, mb, "MiB", ">= 1.2x");
  report("upload", up, their_up, mb, "MiB", ">= 1.2x");
  std::printf(
      "sftp transfers of %zu MiB: %zu progress events; peak memory growth %.1f MiB "
      "(limit 64 MiB)\n",
      mib, events, peak.growth_mib());

  // (b) A folder of small files each way.
  fs::create_directory(work / "up-ours");
  fs::create_directory(work / "up-theirs");
  std::system(("chmod a+rwx '" + path("up-ours") + "' '" + path("up-theirs") + "'").c_str());
  t0 = Clock::now();
  a = answer(
      d.call("sftp_download_dir",
             {{"id", "bench"}, {"remotePath", path("tree")}, {"localDirPath", path("down-ours")}}));
  double tree_down = seconds_since(t0);
  if (a != "null") std::printf("  folder download failed: %s\n", a.c_str());
  t0 = Clock::now();
  a = answer(d.call(
      "sftp_upload_dir",
      {{"id", "bench"}, {"localDirPath", path("tree")}, {"remoteBasePath", path("up-ours")}}));
  double tree_up = seconds_since(t0);
  if (a != "null") std::printf("  folder upload failed: %s\n", a.c_str());
  double their_tree_down = theirs("get -r '" + path("tree") + "' '" + path("down-theirs") + "'\n");
  double their_tree_up = theirs("put -r '" + path("tree") + "' '" + path("up-theirs") + "'\n");
  char what[64];
  std::snprintf(what, sizeof what, "folder of %zu files download", small_files);
  report(what, tree_down, their_tree_down, double(small_files), "files", ">= 1.0x");
  std::snprintf(what, sizeof what, "folder of %zu files upload", small_files);
  report(what, tree_up, their_tree_up, double(small_files), "files", ">= 1.0x");
  (void)d.call("disconnect_ssh", {{"id", "bench"}});
  return 0;
}
