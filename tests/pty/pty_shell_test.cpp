// Local terminals with a real shell (/bin/sh) in a real pseudo terminal: input and output, size,
// start folder, the shell's end, close_pty's end of the shell and its jobs, a paste into a
// program that does not read, output paced by the page, an id opened twice, stale terminals, a
// failed start and the terminals of a page that has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/log_writer.hpp"
#include "lib/logging.hpp"
#include "lib/runtime.hpp"
#include "pty/pty_commands.hpp"
#include "support/answers.hpp"
#include "support/output_counter.hpp"
#include "support/paced_app.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// One per test binary: terminal threads may outlive a test.
struct PtyWorld {
  PacedApp app;
  PtyState state = new_pty_state();
  Dispatcher d{Runtime::get()};
  TempDir home{"mk-pty-home"};
  PtyWorld() {
    register_pty_commands(d, app, state);
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("PS1", "mk$ ", 1);
    unsetenv("ENV");
  }
  static PtyWorld& get() {
    static PtyWorld* w = new PtyWorld();
    return *w;
  }
};

// 'R' running, 'S' sleeping, 'Z' zombie, ...; 0 when there is no such process.
char process_state(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return 0;
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? 0 : line[paren + 2];
}

// Children of this process that run `comm`.
std::set<pid_t> children_named(const std::string& comm) {
  std::set<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == comm) {
      out.insert(std::stoi(e.path().filename().string()));
    }
  }
  return out;
}

class PtyShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    prefix_ = "p" + std::to_string(++n) + "-";
    w();  // the environment is set before a test changes it
  }
  PtyWorld& w() { return PtyWorld::get(); }
  PacedApp& app() { return w().app; }
  std::string id(const std::string& name) { return prefix_ + name; }

  Result<Json> call(const std::string& name, Json args) {
    return w().d.call(name, std::move(args));
  }
  static std::string answer(const Result<Json>& r) { return answer_text(r); }

  std::string open(const std::string& tid, Json extra = Json::object(), int cols = 80,
                   int rows = 24) {
    Json cfg = {{"id", tid}, {"cols", cols}, {"rows", rows}};
    for (auto& [k, v] : extra.items()) cfg[k] = v;
    std::string a = answer(call("create_pty", {{"config", cfg}}));
    if (a == "null") app().wait_text("pty_data_" + tid, "mk$ ");
    return a;
  }
  std::string write(const std::string& tid, const std::string& data) {
    return answer(call("write_pty", {{"id", tid}, {"data", data}}));
  }
  // Runs a command line and gives the output up to "<tag>.END" (the shell works out the
  // marker, so the echoed command line does not end the wait).
  std::string run(const std::string& tid, const std::string& line, const std::string& tag = "R") {
    EXPECT_EQ(write(tid, line + "; echo " + tag + ".E''ND\r"), "null");
    std::string text = app().wait_text("pty_data_" + tid, tag + ".END");
    EXPECT_NE(text.find(tag + ".END"), std::string::npos) << text;
    size_t end = text.find(tag + ".END");
    return end == std::string::npos ? text : text.substr(0, end);
  }
  pid_t shell_pid(const std::string& tid) {
    std::string out = run(tid, "echo PID:$$", "P");
    std::smatch m;
    std::string tail = out.substr(out.find("\n") == std::string::npos ? 0 : out.find("\n"));
    if (!std::regex_search(tail, m, std::regex("PID:([0-9]+)"))) return -1;
    return std::stoi(m[1]);
  }
  // Opens a terminal and gives its shell's pid (-1 when that fails).
  pid_t open_shell(const std::string& tid) { return open(tid) == "null" ? shell_pid(tid) : -1; }
  int closes(const std::string& tid) {
    int n = 0;
    for (const auto& e : app().events()) n += e.name == "pty_close_" + tid;
    return n;
  }
  // After the first close event, no second one follows.
  void expect_one_close(const std::string& tid) {
    ASSERT_TRUE(app().wait_event("pty_close_" + tid));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(closes(tid), 1);
  }

  std::string prefix_;
};

TEST_F(PtyShellTest, EchoRoundTripEnvironmentAndStartFolder) {
  TempDir folder("mk-pty-cwd");
  std::ofstream(folder / "file") << "x";
  struct Case {
    Json cwd;
    std::string expected;
  } cases[] = {
      {"  " + folder.path().string() + "  ", folder.path().string()},
      {(folder / "file").string(), w().home.path().string()},
      {nullptr, w().home.path().string()},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tid = id("cwd" + std::to_string(++n));
    ASSERT_EQ(open(tid, {{"initial_cwd", c.cwd}}), "null");
    std::string out = run(tid, "pwd; echo \"T=$TERM C=$COLORTERM\"");
    EXPECT_NE(out.find("\r\n" + c.expected + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("T=xterm-256color C=truecolor"), std::string::npos) << out;
    EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
  }
  // A character typed in comes back whole.
  const std::string tid = id("echo");
  ASSERT_EQ(open(tid), "null");
  EXPECT_NE(run(tid, "echo 'x\u20ACy'").find("\r\nx\u20ACy\r\n"), std::string::npos);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, NothingOfOursLeaksIntoTheShellWhichLeadsItsOwnSession) {
  // A descriptor without close-on-exec and an ignored signal in this process.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  const std::string tid = id("clean");
  std::string opened = open(tid);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(stray);
  ASSERT_EQ(opened, "null");

  // ls holds one descriptor of its own (3) for the listing.
  std::string out =
      run(tid, "ls /proc/self/fd | tr '\\n' ' '; echo; grep -E '^Sig(Blk|Ign)' /proc/self/status");
  EXPECT_NE(out.find("\r\n0 1 2 3 \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
  // The terminal is the shell's controlling terminal, and the shell leads its session.
  out = run(tid, "echo on-tty > /dev/tty");
  EXPECT_NE(out.find("\r\non-tty\r\n"), std::string::npos) << out;
  pid_t pid = shell_pid(tid);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, std::to_string(pid));
  EXPECT_EQ(pgrp, std::to_string(pid));
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, SttySizeFollowsResize) {
  const std::string tid = id("size");
  ASSERT_EQ(open(tid, Json::object(), 80, 24), "null");
  EXPECT_NE(run(tid, "stty size").find("\r\n24 80\r\n"), std::string::npos);
  EXPECT_EQ(answer(call("resize_pty", {{"id", tid}, {"cols", 132}, {"rows", 43}})), "null");
  EXPECT_NE(run(tid, "stty size").find("\r\n43 132\r\n"), std::string::npos);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, SplitCharacterAndInvalidBytesFromTheShell) {
  const std::string tid = id("bytes");
  ASSERT_EQ(open(tid), "null");
  // The first half of € is read on its own: it waits for the second half.
  std::string out = run(tid, "printf '<\\342\\202'; sleep 0.3; printf '\\254>\\377|\\n'");
  EXPECT_NE(out.find("<\u20AC>\u00FF|"), std::string::npos) << out;
  for (const auto& e : app().events()) {
    if (e.name == "pty_data_" + tid) {
      EXPECT_EQ(e.payload.get<std::string>().find("\u00E2"), std::string::npos);
    }
  }
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, ExitSendsOneCloseAndTheEndedTerminalStaysUntilClosed) {
  const std::string tid = id("exit");
  pid_t pid = open_shell(tid);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(write(tid, "exit 3\r"), "null");
  auto closed = app().wait_event("pty_close_" + tid);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->payload.is_null());
  // Still registered: writing says the terminal has ended; resizing still works.
  EXPECT_EQ(write(tid, "x"), "error: Input/output error (os error 5)");
  EXPECT_EQ(answer(call("resize_pty", {{"id", tid}, {"cols", 10}, {"rows", 10}})), "null");
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
  EXPECT_EQ(process_state(pid), 0);  // reaped by close_pty
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
  EXPECT_EQ(write(tid, "x"), "null");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(closes(tid), 1);
}

TEST_F(PtyShellTest, ClosePtyEndsTheShellAndItsForegroundJobWithoutZombies) {
  const std::string tid = id("kill");
  pid_t shell = open_shell(tid);
  ASSERT_GT(shell, 0);
  EXPECT_EQ(write(tid, "sh -c 'echo JOB:$$; exec sleep 30'\r"), "null");
  std::string out;
  std::smatch m;
  const std::regex job_line("\r\nJOB:([0-9]+)\r\n");
  while (!std::regex_search(out, m, job_line)) {
    auto e = app().wait_event("pty_data_" + tid);
    ASSERT_TRUE(e) << out;
    out += e->payload.get<std::string>();
  }
  pid_t job = std::stoi(m[1]);
  ASSERT_TRUE(eventually([&] { return process_state(job) == 'S'; }));

  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
  EXPECT_EQ(process_state(shell), 0);  // ended and reaped before close_pty answered
  // The job is gone too (its reaping belongs to whoever adopted it).
  EXPECT_TRUE(eventually([&] {
    char s = process_state(job);
    return s == 0 || s == 'Z';
  }));
  expect_one_close(tid);
}

// A page owns the terminals its calls started: when it goes, they end (shells killed and reaped)
// and another page's terminal goes on; a start that finishes after its page went ends again.
TEST_F(PtyShellTest, APageThatGoesEndsItsTerminalsOnly) {
  auto gone = std::make_shared<PageScope>();
  auto stays = std::make_shared<PageScope>();
  auto open_from = [&](const PageRef& page, const std::string& tid) {
    Json cfg = {{"id", tid}, {"cols", 80}, {"rows", 24}};
    return answer(Result<Json>(w().d.answer("create_pty", {{"config", cfg}}, page)));
  };
  const std::string a = id("page-a"), b = id("page-b"), kept = id("page-kept");
  ASSERT_EQ(open_from(gone, a), "null");
  ASSERT_EQ(open_from(gone, b), "null");
  ASSERT_EQ(open_from(stays, kept), "null");
  for (const auto& tid : {a, b, kept}) app().wait_text("pty_data_" + tid, "mk$ ");
  const pid_t shell_a = shell_pid(a), shell_b = shell_pid(b);
  ASSERT_GT(shell_a, 0);
  ASSERT_GT(shell_b, 0);

  gone->end();
  close_page_terminals(w().state, gone);
  EXPECT_TRUE(
      eventually([&] { return process_state(shell_a) == 0 && process_state(shell_b) == 0; }));
  EXPECT_TRUE(app().wait_event("pty_close_" + a));
  EXPECT_TRUE(app().wait_event("pty_close_" + b));
  EXPECT_NE(run(kept, "echo still-$((2+2))").find("still-4"), std::string::npos);

  // Started for a page that has gone: the shell does not stay.
  const std::string late = id("page-late");
  const std::set<pid_t> before = children_named("sh");
  ASSERT_EQ(open_from(gone, late), "null");
  EXPECT_TRUE(eventually([&] { return children_named("sh") == before; }));
  EXPECT_EQ(answer(call("close_pty", {{"id", kept}})), "null");
}

// A shell that ignores the hang-up keeps close_pty waiting until its kill, but not with the
// terminals' map locked: another terminal's write answers while that shell still runs.
TEST_F(PtyShellTest, AnotherTerminalsWriteAnswersWhileACloseWaitsForItsShell) {
  const std::string slow = id("slow"), other = id("other");
  pid_t shell = open_shell(slow);
  ASSERT_GT(shell, 0);
  run(slow, "trap '' HUP");
  ASSERT_EQ(open(other), "null");

  std::thread closer([&] { EXPECT_EQ(answer(call("close_pty", {{"id", slow}})), "null"); });
  // The hang-up ends the terminal's reader at once; the close then waits for the shell.
  ASSERT_TRUE(app().wait_event("pty_close_" + slow));
  EXPECT_EQ(write(other, "echo still-here\r"), "null");
  EXPECT_NE(process_state(shell), 0) << "the write waited for the other terminal's close";
  closer.join();
  EXPECT_EQ(process_state(shell), 0);  // killed and reaped before close_pty answered
  app().wait_text("pty_data_" + other, "still-here\r\n");
  EXPECT_EQ(answer(call("close_pty", {{"id", other}})), "null");
}

// Calls for one terminal sent without waiting for their answers: keystrokes keep their order,
// and a start right after a close replaces the terminal instead of finding the old one.
TEST_F(PtyShellTest, CallsForOneTerminalSentWithoutWaitingKeepTheirOrder) {
  const std::string tid = id("order");
  pid_t old_shell = open_shell(tid);
  ASSERT_GT(old_shell, 0);
  auto send = [&](const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    w().d.dispatch(
        Call{name, std::move(args), false, [p](Result<Json> r) { p->set_value(std::move(r)); }});
    return p->get_future();
  };
  std::vector<std::future<Result<Json>>> pending;
  for (char c : std::string("echo K$((6*7))Z\r"))
    pending.push_back(send("write_pty", {{"id", tid}, {"data", std::string(1, c)}}));
  for (auto& f : pending) EXPECT_EQ(answer(f.get()), "null");
  EXPECT_NE(app().wait_text("pty_data_" + tid, "K42Z").find("K42Z"), std::string::npos);

  auto closed = send("close_pty", {{"id", tid}});
  auto opened = send("create_pty", {{"config", {{"id", tid}, {"cols", 80}, {"rows", 24}}}});
  EXPECT_EQ(answer(closed.get()), "null");
  EXPECT_EQ(answer(opened.get()), "null");
  EXPECT_EQ(process_state(old_shell), 0);
  pid_t new_shell = shell_pid(tid);
  EXPECT_GT(new_shell, 0);
  EXPECT_NE(new_shell, old_shell);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, ALargePasteIntoAProgramThatDoesNotReadNeverBlocks) {
  const std::string tid = id("paste");
  ASSERT_EQ(open(tid), "null");
  EXPECT_EQ(write(tid, "sleep 30\r"), "null");
  app().wait_text("pty_data_" + tid, "sleep 30\r\n");
  // Far more than the terminal's input buffer: the rest waits in the queue.
  EXPECT_EQ(write(tid, std::string(1 << 20, 'a')), "null");
  EXPECT_EQ(write(tid, "more"), "null");
  EXPECT_EQ(answer(call("resize_pty", {{"id", tid}, {"cols", 100}, {"rows", 30}})), "null");
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
  EXPECT_TRUE(app().wait_event("pty_close_" + tid));
}

// While the page has no room for more output the terminal is not read, so the shell waits on
// its full terminal; input still goes in; with room again everything arrives, nothing lost.
TEST_F(PtyShellTest, WithoutRoomForOutputTheShellWaitsAndNothingIsLost) {
  const std::string tid = id("paced");
  ASSERT_EQ(open(tid), "null");
  constexpr int kSteps = 40;
  constexpr size_t kStep = 100'000;
  const auto progress_file = w().home.path() / ("progress-" + tid);
  auto progress = [&] {
    std::ifstream f(progress_file);
    int n = 0;
    f >> n;
    return n;
  };
  // kSteps runs of kStep '%' (octal 045: in neither prompt nor command), each noted once written.
  OutputCounter counter("pty_data_" + tid, '%', "FLOW-8END");
  app().set_watch([&](const std::string& n, const Json& p) { return counter.take(n, p); });
  app().set_room(false);
  EXPECT_EQ(write(tid, "for i in $(seq 1 " + std::to_string(kSteps) + "); do head -c " +
                           std::to_string(kStep) + " /dev/zero | tr '\\0' '\\045'; echo $i > '" +
                           progress_file.string() + "'; done; echo FLOW-$((4+4))END\r"),
            "null");

  int last = -1;
  auto still_since = std::chrono::steady_clock::now();
  const auto give_up = still_since + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(200ms);
    const int now = progress();
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > 1500ms) {
      break;
    }
  }
  EXPECT_LT(last, kSteps / 2) << "the shell was not held back";
  EXPECT_LE(counter.count(), 2 * kStep);
  EXPECT_EQ(answer(call("resize_pty", {{"id", tid}, {"cols", 90}, {"rows", 30}})), "null");

  app().set_room(true);
  EXPECT_TRUE(counter.wait_marker(120s));
  EXPECT_EQ(counter.count(), kSteps * kStep);
  EXPECT_EQ(progress(), kSteps);
  app().set_watch(nullptr);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, AnOpenIdAnswersNullAndStartsNothing) {
  const std::string tid = id("twice");
  pid_t pid = open_shell(tid);
  ASSERT_GT(pid, 0);
  const std::set<pid_t> before = children_named("sh");
  EXPECT_EQ(before.count(pid), 1u);
  EXPECT_EQ(answer(call("create_pty", {{"config", {{"id", tid}, {"cols", 80}, {"rows", 24}}}})),
            "null");
  for (pid_t p : children_named("sh")) EXPECT_EQ(before.count(p), 1u) << "a new shell " << p;
  EXPECT_EQ(shell_pid(tid), pid);  // the first terminal goes on, still current
  EXPECT_EQ((**w().state.generations->lock())[tid], 1u);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");

  // Closed and opened again: the next generation, and the old terminal sends nothing more.
  ASSERT_TRUE(app().wait_event("pty_close_" + tid));
  ASSERT_EQ(open(tid), "null");
  EXPECT_EQ((**w().state.generations->lock())[tid], 2u);
  EXPECT_NE(shell_pid(tid), pid);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, AStaleTerminalStopsWithoutEvents) {
  const std::string tid = id("stale");
  ASSERT_EQ(open(tid), "null");
  // A newer start has taken the id (as a create_pty that overlapped would).
  ++(**w().state.generations->lock())[tid];
  EXPECT_EQ(write(tid, "echo S.E''ND; exit\r"), "null");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(app().wait_text("pty_data_" + tid, "S.END", 0ms), "");
  EXPECT_EQ(closes(tid), 0);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");
}

TEST_F(PtyShellTest, AFailedStartAnswersTheSystemTextLogsAndKeepsItsGeneration) {
  TempDir logs("mk-pty-logs");
  auto writer = log::LogWriter::open({.dir = logs.path()});
  ASSERT_TRUE(writer.ok()) << writer.error();
  std::shared_ptr<log::LogWriter> shared = std::move(writer.value());
  shared->start();
  auto previous = log::set_writer(shared);

  const std::string tid = id("fail");
  std::string home = getenv("HOME");
  setenv("HOME", "/no/such/home", 1);
  std::string a = open(tid);
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(a, "error: No such file or directory (os error 2)");
  EXPECT_EQ((**w().state.generations->lock())[tid], 1u);
  ASSERT_EQ(open(tid), "null");
  EXPECT_EQ((**w().state.generations->lock())[tid], 2u);
  EXPECT_EQ(answer(call("close_pty", {{"id", tid}})), "null");

  ASSERT_TRUE(shared->flush(10s));
  log::set_writer(previous);
  std::ifstream f(logs.path() / log::file_name_for(std::chrono::system_clock::now()));
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find(" ERROR mirelkovan_lib::pty: command=create_pty id=" + tid +
                            " error=No such file or directory (os error 2)\n"),
            std::string::npos)
      << text.str();
}

}  // namespace
}  // namespace mk::test
