/*
 * Tests log line formatting, daily log files named by the UTC date, the bounded writer queue,
 * failures when opening the log folder, removal of old daily files, and fatal start-up paths. The
 * LogFiles fixture installs a LogWriter with a test-controlled clock as the process's writer, so
 * event, log_frontend_error and log_panic land in its temporary folder. Its file() helper flushes
 * before reading and strips timestamps. The death tests run init_logging in a child process and
 * check exit code 101, the stderr text and what reached the files.
 */
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "lib/log_cleanup.hpp"
#include "lib/log_writer.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace mk::log {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// A fixed date makes file names and timestamps predictable.
constexpr auto kMar1 = sys_days(std::chrono::year(2025) / 3 / 1);

std::string read_file(const fs::path& p) {
  return test::read_text_file(p);
}

// Everything after the timestamp of each line: "  INFO target: fields\n".
std::string without_timestamps(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A timestamp like "2025-03-01T08:15:30.123456Z" is 27 characters, with '-' at index 4, 'T' at
    // 10 and 'Z' at 26. Cutting 27 keeps the separator space before the level. Continuation lines
    // of a multi-line stack are kept whole.
    bool stamped = line.size() > 27 && line[4] == '-' && line[10] == 'T' && line[26] == 'Z';
    out += (stamped ? line.substr(27) : line) + "\n";
  }
  return out;
}

TEST(LogLine, Format) {
  // The 123456789 ns part prints as .123456: it is cut to microseconds, not rounded.
  const TimePoint at = kMar1 + 8h + 15min + 30s + 123456789ns;
  struct Case {
    Level level;
    // msg writes bare text, and display writes key=value raw. debug writes key="value" with quotes
    // and backslashes escaped, so D:\data\logs becomes "D:\\data\\logs". Levels are right-aligned
    // to five characters (" INFO", "ERROR"). A raw newline in a display value splits the record
    // over two lines.
    std::vector<Field> fields;
    const char* line;
  } cases[] = {
      {Level::Info,
       {msg("logging initialized"), debug("log_dir", R"(D:\data\logs)")},
       "2025-03-01T08:15:30.123456Z  INFO mirelkovan_lib: logging initialized "
       "log_dir=\"D:\\\\data\\\\logs\"\n"},
      {Level::Warn,
       {msg("frontend"), msg("x"), display("stack", "")},
       "2025-03-01T08:15:30.123456Z  WARN mirelkovan_lib: frontend x stack=\n"},
      {Level::Error,
       {msg("panic"), display("location", "src/db/db.cpp:58"), msg("bad \"state\"")},
       "2025-03-01T08:15:30.123456Z ERROR mirelkovan_lib: panic location=src/db/db.cpp:58 bad "
       "\"state\"\n"},
      {Level::Info,
       {display("command", "a\\b"), debug("error", "say \"hi\" \\ bye"), msg("last")},
       "2025-03-01T08:15:30.123456Z  INFO mirelkovan_lib: command=a\\b error=\"say \\\"hi\\\" "
       "\\\\ bye\" last\n"},
      {Level::Error,
       {msg("frontend"), msg("boom"), display("stack", "at f (a.js:1)\nat g (b.js:2)")},
       "2025-03-01T08:15:30.123456Z ERROR mirelkovan_lib: frontend boom stack=at f (a.js:1)\nat g "
       "(b.js:2)\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_line(at, c.level, "mirelkovan_lib", c.fields), c.line);
  // Seven microseconds after the epoch print as .000007.
  EXPECT_EQ(format_line(TimePoint(7us), Level::Info, "t", {msg("m")}),
            "1970-01-01T00:00:00.000007Z  INFO t: m\n");
}

// A writer on a temporary folder with a clock the test moves, installed as the process's writer.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two lines fill a capacity of 2 in a later test, so capacity counts queued lines. The clock
    // loads now_ns_ atomically because the writer thread calls it while the test sets it.
    auto w = LogWriter::open({.dir = dir_.path(), .capacity = 128000, .clock = [this] {
                                return TimePoint(std::chrono::nanoseconds(now_ns_.load()));
                              }});
    ASSERT_TRUE(w.ok()) << w.error();
    writer_ = std::move(w.value());
    writer_->start();
    // set_writer returns the writer it replaces; TearDown puts it back so later tests do not log
    // into this folder.
    previous_ = set_writer(writer_);
  }
  void TearDown() override { set_writer(previous_); }

  void set_now(TimePoint t) { now_ns_ = std::chrono::nanoseconds(t.time_since_epoch()).count(); }
  std::string file(const std::string& day) {
    // The flush waits up to 10 s for queued lines to reach disk before the file is read.
    EXPECT_TRUE(writer_->flush(10s));
    return without_timestamps(read_file(dir_ / ("mirelkovan.log." + day)));
  }

  test::TempDir dir_{"mk-logs"};
  // Unless a test moves it, the clock stands at noon UTC on 1 March.
  std::atomic<int64_t> now_ns_{std::chrono::nanoseconds((kMar1 + 12h).time_since_epoch()).count()};
  std::shared_ptr<LogWriter> writer_;
  std::shared_ptr<LogWriter> previous_;
};

TEST_F(LogFiles, EventsPassTheInfoFilterAndFrontendLevels) {
  // Debug and Trace are dropped by the info filter and never appear in the expected file.
  event(Level::Debug, "mirelkovan_lib::pty", {msg("kill failed")});
  event(Level::Trace, "mirelkovan_lib", {msg("trace")});
  // Frontend levels match exactly: "warn" gives WARN and "error" gives ERROR, while "Error" and ""
  // both fall to INFO. A missing stack prints as an empty "stack=".
  log_frontend_error("Error", "capitalised", std::nullopt);
  log_frontend_error("warn", "no stack", std::nullopt);
  log_frontend_error("error", "with stack", "at f\nat g");
  log_frontend_error("", "empty level", "s");
  log_panic("broken", "src/lib/x.cpp", 12);
  log_panic("task failed", "command greet", 0);
  EXPECT_EQ(file("2025-03-01"),
            "  INFO mirelkovan_lib: frontend capitalised stack=\n"
            "  WARN mirelkovan_lib: frontend no stack stack=\n"
            " ERROR mirelkovan_lib: frontend with stack stack=at f\n"
            "at g\n"
            "  INFO mirelkovan_lib: frontend empty level stack=s\n"
            " ERROR mirelkovan_lib: panic location=src/lib/x.cpp:12 broken\n"
            " ERROR mirelkovan_lib: panic location=command greet task failed\n");
}

TEST_F(LogFiles, TheUtcDayAtWriteTimeNamesTheFile) {
  // The local time zone plays no part.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  // A zone far ahead of UTC would put the local date on a different day, so this shows the file
  // name follows UTC.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();

  // One microsecond before UTC midnight still belongs to 2025-03-01.
  set_now(kMar1 + 24h - 1us);
  event(Level::Info, "t", {msg("before midnight")});
  // This flush writes the first line before the clock moves. Without it, the writer could read the
  // later time and file both lines under 2025-03-02.
  ASSERT_TRUE(writer_->flush(10s));
  set_now(kMar1 + 24h);
  event(Level::Info, "t", {msg("after midnight")});
  EXPECT_EQ(file("2025-03-01"), "  INFO t: before midnight\n");
  EXPECT_EQ(file("2025-03-02"), "  INFO t: after midnight\n");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "mirelkovan.log.2025-03-02").c_str(), &st), 0);
  // A daily file created on rollover is owner read/write only (0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Restoring TZ and calling tzset again keeps later tests on the original zone.
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(LogFiles, ANewDayThatCannotBeOpenedKeepsTheOldFile) {
  // A directory squatting on the next day's file name makes the rollover open fail.
  fs::create_directory(dir_ / "mirelkovan.log.2025-03-02");
  set_now(kMar1 + 24h);
  testing::internal::CaptureStderr();
  event(Level::Info, "t", {msg("still written")});
  ASSERT_TRUE(writer_->flush(10s));
  // The failure is reported once on stderr, and the line goes to the previous day's file instead
  // of being lost.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Couldn't create writer for logs: failed to create initial log file: Is a directory "
            "(os error 21)\n");
  EXPECT_EQ(file("2025-03-01"), "  INFO t: still written\n");
}

TEST(LogWriterQueue, AFullQueueDropsTheNewLine) {
  test::TempDir dir("mk-logs");
  // Lines already in today's file stay.
  const std::string today = file_name_for(std::chrono::system_clock::now());
  { std::ofstream(dir / today) << "earlier\n"; }
  // Opening appends to an existing daily file rather than truncating it.
  auto w = LogWriter::open({.dir = dir.path(), .capacity = 2});
  ASSERT_TRUE(w.ok()) << w.error();
  auto& writer = *w.value();
  EXPECT_TRUE(writer.try_push("one\n"));
  EXPECT_TRUE(writer.try_push("two\n"));
  // Nothing drains the queue before start, so with capacity 2 the third push is refused and that
  // line is dropped.
  EXPECT_FALSE(writer.try_push("three\n"));  // the writer has not started: the queue is full
  writer.start();
  ASSERT_TRUE(writer.flush(10s));
  // After the flush the queue has room again.
  EXPECT_TRUE(writer.try_push("four\n"));
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(read_file(dir / today), "earlier\none\ntwo\nfour\n");
}

TEST(LogWriterQueue, OpenFailures) {
  test::TempDir dir("mk-logs");
  { std::ofstream(dir / "logs") << "a file"; }
  // A regular file where the log folder should be fails with ENOTDIR.
  auto w = LogWriter::open({.dir = dir / "logs"});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "failed to create log directory: Not a directory (os error 20)");
  // A missing folder is created, owner-only.
  auto made = LogWriter::open({.dir = dir / "new" / "logs"});
  ASSERT_TRUE(made.ok()) << made.error();
  struct stat st;
  ASSERT_EQ(::stat((dir / "new" / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LogCleanup, DeletesOnlyOldDailyFiles) {
  test::TempDir dir("mk-logs");
  test::TempDir outside("mk-logs-target");
  const TimePoint now = kMar1 + 10h;
  // Both access and modification times are set. With follow false, AT_SYMLINK_NOFOLLOW changes a
  // link's own times, not its target's.
  auto set_mtime = [](const fs::path& p, TimePoint t, bool follow = true) {
    auto ns = std::chrono::nanoseconds(t.time_since_epoch()).count();
    struct timespec ts[2] = {{ns / 1000000000, ns % 1000000000},
                             {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, follow ? 0 : AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  // Only entries named "mirelkovan.log" or "mirelkovan.log." plus a suffix, with exact case, are
  // candidates. A candidate goes only if strictly older than 604800 s: exactly 604800 s is kept,
  // and one microsecond more is deleted. Other names survive any age, and so does the candidate
  // name ending in byte \xff.
  struct Entry {
    std::string name;
    TimePoint mtime;
    bool kept;
  } entries[] = {
      {"mirelkovan.log.2025-02-21", now - 8 * 24h, false},
      {"mirelkovan.log.2025-02-23", now - 6 * 24h, true},
      {"mirelkovan.log", now - 8 * 24h, false},
      {"mirelkovan.log.bak", now - 8 * 24h, false},
      {"mirelkovan.log.edge", now - 604800s, true},  // not strictly older
      {"mirelkovan.log.edge2", now - 604800s - 1us, false},
      {"mirelkovan.lo", now - 8 * 24h, true},
      {"Mirelkovan.log.2025-02-21", now - 8 * 24h, true},
      {"mirelkovan.log.\xff", now - 8 * 24h, true},
      {"other.txt", now - 30 * 24h, true},
  };
  for (const auto& e : entries) {
    { std::ofstream(dir / e.name) << "x"; }
    set_mtime(dir / e.name, e.mtime);
  }
  // A directory with a candidate name and an old time is kept.
  fs::create_directory(dir / "mirelkovan.log.folder");
  set_mtime(dir / "mirelkovan.log.folder", now - 8 * 24h);
  // A link is judged by its target's kind and its own time; the link goes, the target stays.
  { std::ofstream(outside / "target") << "x"; }
  // The link points at a regular file in another folder; the link is removed by its own old time,
  // and the target stays.
  fs::create_symlink(outside / "target", dir / "mirelkovan.log.link");
  set_mtime(dir / "mirelkovan.log.link", now - 8 * 24h, false);

  cleanup_old_logs(dir.path(), now);

  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir / e.name), e.kept) << e.name;
  EXPECT_TRUE(fs::is_directory(dir / "mirelkovan.log.folder"));
  EXPECT_FALSE(fs::is_symlink(dir / "mirelkovan.log.link"));
  EXPECT_TRUE(fs::exists(outside / "target"));
  // A missing folder is a no-op, without a crash or an error.
  cleanup_old_logs(dir / "missing", now);  // nothing to list: no effect
}

TEST(LoggingDeathTest, ALogFolderThatIsAFileEndsStartUp) {
  // The threadsafe style re-runs the test binary for the child, so it starts fresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir("mk-logs");
  { std::ofstream(dir / "logs") << "a file"; }
  // The expected text is a regex, which is why the parentheses are escaped.
  EXPECT_EXIT(init_logging(dir / "logs"), testing::ExitedWithCode(101),
              "initializing rolling file appender failed: failed to create log directory: Not a "
              "directory \\(os error 20\\)");
}

TEST(LoggingDeathTest, GLibWarningsAndTheFatalStartUpLineReachTheFile) {
  // A forked child (not a re-run of the test) so that it logs into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir dir("mk-logs");
  EXPECT_EXIT(
      {
        init_logging(dir / "logs");
        g_log("Gtk", G_LOG_LEVEL_WARNING, "theme parsing error");
        g_log("Gtk", G_LOG_LEVEL_MESSAGE, "not forwarded");
        fatal_startup("failed to open db: unable to open database file");
      },
      testing::ExitedWithCode(101), "failed to open db");
  std::string all;
  // Every file in the folder is read, because the daily name depends on the date the child ran.
  for (const auto& e : fs::directory_iterator(dir / "logs")) all += read_file(e.path());
  std::string text = without_timestamps(all);
  EXPECT_NE(text.find("  INFO mirelkovan_lib: logging initialized log_dir=\"" +
                      (dir / "logs").string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  WARN Gtk: theme parsing error\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not forwarded"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR mirelkovan_lib: panic location="), std::string::npos) << text;
  // The panic location names this test's source file, where fatal_startup was called.
  EXPECT_NE(text.find("logging_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(" failed to open db: unable to open database file\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace mk::log
