// Local terminal figures, headless:
//  (a) output throughput: `seq 1 N` in a shell in our pseudo terminal, to the last "pty_data_"
//      event, against the same through `script -qc` with its output to /dev/null;
//  (b) keystroke round trip: write_pty of one character until its echo arrives in a
//      "pty_data_" event (median and 95th percentile).
// Usage: mk_bench_pty_throughput [N]   (default 3000000, about 20 MB)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "counting_app.hpp"
#include "stopwatch.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "pty/pty_commands.hpp"
#include "support/answers.hpp"
#include "support/temp_dir.hpp"

namespace {

using mk::Json;
using mk::bench::Clock;
using mk::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  unsigned long lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000000;
  if (lines == 0) lines = 1;
  // A plain shell without start-up files, as in the tests.
  mk::test::TempDir home("mk-bench-pty");
  setenv("SHELL", "/bin/sh", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("PS1", "$ ", 1);
  unsetenv("ENV");

  mk::bench::CountingApp app;
  mk::PtyState state = mk::new_pty_state();
  mk::Dispatcher d(mk::Runtime::get());
  mk::register_pty_commands(d, app, state);
  auto call = [&](const char* name, Json args) {
    return mk::test::answer_text(d.call(name, args));
  };

  app.arm("pty_data_t", "$ ");
  std::string opened = call("create_pty", {{"config", {{"id", "t"}, {"cols", 120}, {"rows", 40}}}});
  if (opened != "null" || !app.wait_marker(std::chrono::seconds(30))) {
    std::printf("pty_throughput: no shell: %s\n", opened.c_str());
    return 1;
  }

  // (a) Throughput, best of three runs each, taken in turns (the machine may be shared).
  const std::string seq = "seq 1 " + std::to_string(lines);
  double ours = 1e9, theirs = 1e9, mb = 0;
  for (int run = 0; run < 3; ++run) {
    app.arm("pty_data_t", "END_OF_PAYLOAD");
    auto t0 = Clock::now();
    call("write_pty", {{"id", "t"}, {"data", seq + "; echo END_OF_PAY''LOAD\r"}});
    if (!app.wait_marker(std::chrono::seconds(600))) {
      std::printf("pty_throughput: output did not finish\n");
      return 1;
    }
    ours = std::min(ours, seconds_since(t0));
    mb = static_cast<double>(app.bytes()) / (1024 * 1024);
    t0 = Clock::now();
    int rc = std::system(("script -qc '" + seq + "' /dev/null > /dev/null").c_str());
    theirs = std::min(theirs, seconds_since(t0));
    if (rc != 0) std::printf("pty_throughput: script failed (%d)\n", rc);
  }
  std::printf(
      "pty output: seq 1 %lu (%.1f MiB of events) in %.2f s = %.1f MiB/s; script -qc: %.2f s; "
      "ratio %.2fx (goal >= 1.0x)\n",
      lines, mb, ours, mb / ours, theirs, theirs / ours);

  // (b) Keystroke round trip at the prompt (the terminal echoes it).
  app.arm("pty_data_t", "$ ");
  call("write_pty", {{"id", "t"}, {"data", "\r"}});
  app.wait_marker(std::chrono::seconds(10));
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    const std::string key(1, static_cast<char>('a' + i % 26));
    app.arm("pty_data_t", key);
    auto t0 = Clock::now();
    call("write_pty", {{"id", "t"}, {"data", key}});
    if (!app.wait_marker(std::chrono::seconds(10))) {
      std::printf("pty_throughput: keystroke %d was not echoed\n", i);
      return 1;
    }
    ms.push_back(seconds_since(t0) * 1000);
    if (i % 50 == 49) call("write_pty", {{"id", "t"}, {"data", "\x15"}});  // Ctrl+U: empty line
  }
  std::sort(ms.begin(), ms.end());
  std::printf("pty keystroke round trip: median %.3f ms, p95 %.3f ms (goal: median < 2 ms)\n",
              ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
  call("close_pty", {{"id", "t"}});
  return 0;
}
