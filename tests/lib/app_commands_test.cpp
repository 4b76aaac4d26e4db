/*
 * Tests the app commands registered on a Dispatcher against a headless app: skill export and
 * import, base64 file writes, their failure texts, whole-file replacement, bounded reads, window
 * labels and the frontend log command. Each test builds its own AppCommands, calls commands by
 * name with JSON arguments and compares one answer string per call. File tests work inside a
 * temporary directory and check contents, modes and the directory listing afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "lib/app_commands.hpp"
#include "lib/dispatcher.hpp"
#include "lib/log_writer.hpp"
#include "lib/logging.hpp"
#include "lib/runtime.hpp"
#include "lib/window_label.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace mk {
namespace {

namespace fs = std::filesystem;

// A success becomes its JSON text, so a command that returns nothing reads "null", and a failure
// becomes its error text, so both kinds of outcome compare as plain strings.
std::string answer(const Result<Json>& r) {
  return r.ok() ? to_text(r.value()) : r.error();
}

std::string read_file(const fs::path& p) {
  return test::read_text_file(p);
}

// The app is declared before the dispatcher, so it is built first and exists when the constructor
// registers the commands against it.
struct AppCommands {
  test::HeadlessApp app;
  Dispatcher d{Runtime::get()};
  AppCommands() { register_app_commands(d, app); }
};

TEST(FileCommands, SkillsExportImportRoundTrip) {
  AppCommands s;
  test::TempDir dir;
  const std::string path = (dir / "skills.json").string();
  // A BOM, non-ASCII text, an escaped NUL, CRLF and a tab check that export writes the bytes
  // exactly as given.
  const std::string text = "\xEF\xBB\xBF[{\"name\":\"解释\",\"prompt\":\"a\\u0000b\"}]\r\n\t";
  EXPECT_EQ(answer(s.d.call("export_skills", {{"path", path}, {"content", text}})), "null");
  EXPECT_EQ(read_file(path), text);  // written as given: BOM and line ends kept
  auto back = s.d.call("import_skills", {{"path", path}});
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), Json(text));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A newly created file is owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileCommands, WriteFileBase64) {
  AppCommands s;
  test::TempDir dir;
  const std::string path = (dir / "out.bin").string();
  auto write = [&](const std::string& b64) {
    return answer(s.d.call("write_file_base64", {{"path", path}, {"base64Content", b64}}));
  };
  // This text decodes to the four bytes 00 01 02 FF checked below.
  EXPECT_EQ(write("AAEC/w=="), "null");
  EXPECT_EQ(read_file(path), std::string("\x00\x01\x02\xff", 4));
  // A text that does not decode leaves the file as it was.
  EXPECT_EQ(write("AAEC/w"), "Invalid padding");
  EXPECT_EQ(read_file(path), std::string("\x00\x01\x02\xff", 4));
  // An empty text decodes to zero bytes: the file remains but is emptied.
  EXPECT_EQ(write(""), "null");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(read_file(path), "");
}

TEST(FileCommands, FailureTexts) {
  AppCommands s;
  test::TempDir dir;
  { std::ofstream(dir / "utf16.json", std::ios::binary) << std::string("\xFF\xFE[\0]\0", 6); }
  const std::string missing = (dir / "no-such-folder" / "f.json").string();
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"write_file_base64",
       {{"path", missing}, {"base64Content", "QQ=="}},
       "No such file or directory (os error 2)"},
      {"export_skills",
       {{"path", missing}, {"content", "[]"}},
       "No such file or directory (os error 2)"},
      {"export_skills",
       {{"path", dir.path().string()}, {"content", "[]"}},
       "Is a directory (os error 21)"},
      {"import_skills", {{"path", missing}}, "No such file or directory (os error 2)"},
      {"import_skills",
       {{"path", (dir / "utf16.json").string()}},
       "stream did not contain valid UTF-8"},
      {"import_skills", {{"path", dir.path().string()}}, "Is a directory (os error 21)"},
      // A NUL would cut the path short and name another file.
      {"export_skills",
       {{"path", (dir / "a").string() + std::string("\0b", 2)}, {"content", ""}},
       "path contains a NUL byte"},
      {"write_file_base64",
       {{"path", "x"}},
       "invalid args `base64Content` for command `write_file_base64`: command write_file_base64 "
       "missing required key base64Content"},
  };
  // On a mismatch the arguments are printed to show which case failed.
  for (const auto& c : cases) EXPECT_EQ(answer(s.d.call(c.command, c.args)), c.answer) << c.args;
  // The NUL case created nothing at the shortened path.
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// Every write replaces the file as a whole: a new file is owner-only, an existing one keeps its
// mode, a symbolic link keeps pointing at the replaced file, a FIFO or device is refused, and a
// write that fails midway leaves the old content in place with no temporary file behind.
TEST(FileCommands, WritesReplaceTheFileWhole) {
  AppCommands s;
  test::TempDir dir;
  auto export_to = [&](const fs::path& p, const std::string& text) {
    return answer(s.d.call("export_skills", {{"path", p.string()}, {"content", text}}));
  };
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  // Existing files start with modes 0644, 0660 and 0640, and link.json is a relative link to
  // real.json.
  test::write_text_file(dir / "shared.json", "old", 0644);
  test::write_text_file(dir / "group.json", "old", 0660);
  test::write_text_file(dir / "real.json", "old", 0640);
  fs::create_symlink("real.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string answer;
    mode_t mode;  // of the file read back at `path`
    std::string content;
  } cases[] = {
      {dir / "new.json", "null", 0600, "[1]"},        {dir / "shared.json", "null", 0644, "[1]"},
      {dir / "group.json", "null", 0660, "[1]"},      {dir / "link.json", "null", 0640, "[1]"},
      {dir / "fifo", "Not a regular file", 0600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    EXPECT_EQ(export_to(c.path, "[1]"), c.answer);
    // stat follows the link, so the link case checks real.json's 0640 kept after its content is
    // replaced; the FIFO keeps the 0600 it was made with.
    EXPECT_EQ(mode_of(c.path), c.mode);
    if (c.answer == "null") EXPECT_EQ(read_file(c.path), c.content);
  }
  // The link is still a link, so the write went to its target rather than replacing the link
  // itself.
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

  // A write the system stops midway (here the file size limit; as well a full disk or a quota)
  // fails with the system's text and leaves the old file whole.
  const std::string big(64 * 1024, 'x');
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process when a write passes the size limit; ignoring it makes the
  // write fail with EFBIG instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // 1024 bytes is below both the 64 KiB export and the 3075 bytes that the 4100 base64 characters
  // decode to, so both writes are stopped midway.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string failed = export_to(dir / "shared.json", big);
  std::string b64 =
      answer(s.d.call("write_file_base64", {{"path", (dir / "group.json").string()},
                                            {"base64Content", "QUJD" + std::string(4096, 'A')}}));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  // Limit and handler are restored before any check, so a failing check cannot leave them in
  // place.
  EXPECT_EQ(failed, "File too large (os error 27)");
  EXPECT_EQ(b64, "File too large (os error 27)");
  EXPECT_EQ(read_file(dir / "shared.json"), "[1]");
  EXPECT_EQ(read_file(dir / "group.json"), "[1]");
  // Only the six expected names remain, so no temporary file was left by the failed writes.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fifo", "group.json", "link.json", "new.json",
                                             "real.json", "shared.json"}));
}

// Reads take regular files within a size limit: a FIFO (which would block the reader until a
// writer comes), a device and an oversized file are refused at once with their own texts.
TEST(FileCommands, ImportReadsOnlyBoundedRegularFiles) {
  AppCommands s;
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Truncate extends the empty file to the given size without writing any data.
  auto sized = [&](const char* name, off_t size) {
    fs::path p = dir / name;
    test::write_text_file(p, "");
    EXPECT_EQ(::truncate(p.c_str(), size), 0);
    return p.string();
  };
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "fifo").string(), "Not a regular file"},
      {"/dev/zero", "Not a regular file"},
      {sized("huge.json", (16 << 20) + 1), "The file is larger than 16 MiB"},
      {sized("limit.json", 16 << 20), ""},  // exactly at the limit: read (NULs are valid UTF-8)
  };
  for (const auto& [path, text] : cases) {
    auto r = s.d.call("import_skills", {{"path", path}});
    if (text.empty()) {
      ASSERT_TRUE(r.ok()) << path << ": " << r.error();
      // The whole file comes back as one string of 16 MiB of NULs.
      EXPECT_EQ(r.value().get<std::string>().size(), 16u << 20);
    } else {
      EXPECT_EQ(answer(r), text) << path;
    }
  }
}

TEST(Windows, LabelShapeAndCounter) {
  using std::chrono::system_clock;
  // A label is "window-", the milliseconds since the epoch, "-" and the counter.
  EXPECT_EQ(window_label(system_clock::time_point(std::chrono::milliseconds(1740816930123)), 1),
            "window-1740816930123-1");
  // A time before the epoch is written as 0.
  EXPECT_EQ(window_label(system_clock::time_point(std::chrono::milliseconds(-5)), 7), "window-0-7");
  // A new counter hands out 1 and then rises by one on each take.
  WindowCounter fresh;  // as in a new process
  EXPECT_EQ(fresh.take(), 1u);
  EXPECT_EQ(fresh.take(), 2u);
}

TEST(Windows, CreateNewWindowAnswersTheLabel) {
  AppCommands s;
  // The argument is ignored; the command is called once with it and once without.
  auto first = s.d.call("create_new_window", Json("ignored"));
  auto second = s.d.call("create_new_window");
  ASSERT_TRUE(first.ok() && second.ok());
  std::regex shape("window-([0-9]+)-([0-9]+)");
  std::smatch a, b;
  std::string la = first.value().get<std::string>(), lb = second.value().get<std::string>();
  ASSERT_TRUE(std::regex_match(la, a, shape)) << la;
  ASSERT_TRUE(std::regex_match(lb, b, shape)) << lb;
  // Two calls in a row take consecutive counter values.
  EXPECT_EQ(std::stoul(b[2]), std::stoul(a[2]) + 1);
  // Both labels reached the app as built windows, in call order.
  EXPECT_EQ(s.app.windows(), (std::vector<std::string>{la, lb}));

  // A handle that cannot build a window checks that its error text becomes the command's answer.
  struct NoWindows : AppHandle {
    Status build_app_window(const std::string&) override { return err("no display"); }
    void deliver(std::string, Json) override {}
  } broken;
  Dispatcher d{Runtime::get()};
  register_app_commands(d, broken);
  EXPECT_EQ(answer(d.call("create_new_window")), "no display");
}

TEST(FrontendLog, CommandWritesOneLine) {
  test::TempDir dir;
  auto w = log::LogWriter::open({.dir = dir.path()});
  ASSERT_TRUE(w.ok()) << w.error();
  std::shared_ptr<log::LogWriter> writer = std::move(w.value());
  writer->start();
  // The previous writer is kept and restored once the lines are flushed.
  auto previous = log::set_writer(writer);
  AppCommands s;
  EXPECT_EQ(answer(s.d.call("log_frontend_error", {{"level", "warn"}, {"message", "m"}})), "null");
  EXPECT_EQ(answer(s.d.call("log_frontend_error",
                            {{"level", "error"}, {"message", "boom"}, {"stack", "at f"}})),
            "null");
  // Waits up to 10 s for the queued lines to reach the file before it is read.
  ASSERT_TRUE(writer->flush(std::chrono::seconds(10)));
  log::set_writer(previous);
  std::string text = read_file(dir / log::file_name_for(std::chrono::system_clock::now()));
  // The level is padded to five characters, and "stack=" stays empty when no stack is given.
  EXPECT_NE(text.find("  WARN mirelkovan_lib: frontend m stack=\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERROR mirelkovan_lib: frontend boom stack=at f\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace mk
