// The local terminal's rules that need no shell: the config record, the shell and folder choice,
// the resize-echo artefact, and what the terminal thread makes of its output (decoding,
// currency, the close event).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "pty/pty_commands.hpp"
#include "pty/pty_output.hpp"
#include "pty/resize_echo.hpp"
#include "pty/shell_choice.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

TEST(PtyConfig, ArgumentFailuresNameTheRecordAndTheFirstProblem) {
  HeadlessApp app;
  Dispatcher d(Runtime::get());
  register_pty_commands(d, app, new_pty_state());
  const std::string pre = "invalid args `config` for command `create_pty`: ";
  struct Case {
    Json config;
    std::string error;
  } cases[] = {
      {{{"cols", 80}, {"rows", 24}}, "missing field `id`"},
      {{{"id", "a"}, {"rows", 24}}, "missing field `cols`"},
      {{{"id", "a"}, {"cols", "80"}, {"rows", 24}}, "invalid type: string \"80\", expected u16"},
      {{{"id", "a"}, {"cols", 80}, {"rows", 70000}},
       "invalid value: integer `70000`, expected u16"},
      {{{"id", "a"}, {"cols", 80}, {"rows", 24}, {"initial_cwd", 5}},
       "invalid type: integer `5`, expected a string"},
      {Json::array({"a", 80, 24}), "invalid length 3, expected struct PtyConfig with 4 elements"},
      {"a", "invalid type: string \"a\", expected struct PtyConfig"},
  };
  for (const Case& c : cases) {
    Result<Json> r = d.call("create_pty", {{"config", c.config}});
    ASSERT_FALSE(r.ok()) << to_text(c.config);
    EXPECT_EQ(r.error(), pre + c.error) << to_text(c.config);
  }
  // Unknown ids are no error for the other three.
  for (const char* name : {"write_pty", "resize_pty", "close_pty"}) {
    EXPECT_EQ(
        to_text(d.call(name, {{"id", "none"}, {"data", "x"}, {"cols", 1}, {"rows", 1}}).value()),
        "null")
        << name;
  }
}

TEST(ShellChoice, OnlyAbsoluteExecutablesAndTheFolderFallsBackToHome) {
  TempDir dir("mk-shell");
  const std::string file = (dir / "plain").string();
  std::ofstream(file) << "x";
  const std::string folder = dir.path().string();

  struct ShellCase {
    const char* shell;
    const char* passwd;
    std::string chosen;
  } shells[] = {
      {"/bin/sh", "/bin/bash", "/bin/sh"},
      {"sh", "/bin/sh", "/bin/sh"},              // relative: never looked up in PATH
      {"/no/such/shell", "/bin/sh", "/bin/sh"},  // missing
      {file.c_str(), nullptr, "/bin/bash"},      // not executable
      {folder.c_str(), "/bin/sh", "/bin/sh"},    // a folder
      {nullptr, nullptr, "/bin/bash"},
      {"", "", "/bin/bash"},
  };
  for (const ShellCase& c : shells) {
    EXPECT_EQ(choose_shell(c.shell, c.passwd), c.chosen) << (c.shell ? c.shell : "(unset)");
  }

  using Opt = std::optional<std::string>;
  struct FolderCase {
    Opt cwd;
    const char* home;
    Opt folder;
  } folders[] = {
      {"  " + folder + "\t", "/home", folder},  // trimmed
      {folder, nullptr, folder},
      {file, "/home", "/home"},        // a file
      {"/no/such", "/home", "/home"},  // missing
      {"   ", " /h ", " /h "},         // blank; HOME is taken untrimmed and unchecked
      {std::nullopt, "  ", std::nullopt},
      {std::nullopt, nullptr, std::nullopt},
  };
  for (const FolderCase& c : folders) {
    EXPECT_EQ(working_folder(c.cwd, c.home), c.folder) << c.cwd.value_or("(none)");
  }

  char term[] = "TERM=dumb";
  char path[] = "PATH=/usr/bin";
  char color[] = "COLORTERM=no";
  char* env[] = {term, path, color, nullptr};
  EXPECT_EQ(
      shell_environment(env),
      (std::vector<std::string>{"PATH=/usr/bin", "TERM=xterm-256color", "COLORTERM=truecolor"}));
}

TEST(ResizeEcho, OnlyTheWholeArtefactAtTheVeryStartGoes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\r\n%  \r\nprompt$ ", "prompt$ "},
      {"\r\n% \t \r\n", ""},
      {"\n%\nrest", "rest"},
      {"\n%\t\t\nrest", "rest"},
      {"\r\n%  ", "\r\n%  "},          // ends inside it
      {"\r\n%  \rx", "\r\n%  \rx"},    // CR not followed by LF
      {"x\r\n%\r\n", "x\r\n%\r\n"},    // not at the start
      {"\r\r\n%\r\n", "\r\r\n%\r\n"},  // two CRs
      {"\r\n%%\r\n", "\r\n%%\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_resize_echo(c.in), c.out) << c.in;
}

// A local terminal's output on its own maps, as its thread sees them.
class PtyOutputTest : public ::testing::Test {
 protected:
  PtyOutputTest() { (**state_.generations->lock())["t"] = 3; }
  TerminalOutput output(uint64_t generation = 3, const std::string& id = "t") {
    return pty_output(app_, id, state_.generations, state_.resize_times, generation);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& e : app_.events()) {
      out.push_back(e.name + "=" +
                    (e.payload.is_string() ? e.payload.get<std::string>() : to_text(e.payload)));
    }
    return out;
  }
  void resized(std::chrono::steady_clock::duration ago) {
    (**state_.resize_times->lock())["t"] = std::chrono::steady_clock::now() - ago;
  }

  HeadlessApp app_;
  PtyState state_ = new_pty_state();
};

TEST_F(PtyOutputTest, SplitCharactersArriveWholeAndInvalidBytesMapToLatin1) {
  TerminalOutput out = output();
  const std::vector<std::string> reads = {
      "a\xE2\x82",  // € cut after two bytes
      "\xAC"
      "b",  // ... completed
      "\xFF"
      "c",  // never valid: U+00FF
      "\xE2\x82"
      "d",         // a cut sequence that cannot complete: U+00E2 U+0082
      "\xF0\x9F",  // 😀 in three reads
      "\x98",
      "\x80",
      "\xC3",  // pending at the end: dropped, not sent
  };
  for (const std::string& r : reads) ASSERT_TRUE(out.feed(r));
  out.close(Json(nullptr));
  EXPECT_EQ(texts(), (std::vector<std::string>{"pty_data_t=a", "pty_data_t=\u20ACb",
                                               "pty_data_t=\u00FFc", "pty_data_t=\u00E2\u0082d",
                                               "pty_data_t=\U0001F600", "pty_close_t=null"}));
}

TEST_F(PtyOutputTest, TheResizeEchoGoesOnlyWithinTheWindowOfTheLastResize) {
  TerminalOutput out = output();
  const std::string artefact = "\r\n%  \r\n";
  ASSERT_TRUE(out.feed(artefact + "p1"));  // never resized: kept
  resized(0ms);
  ASSERT_TRUE(out.feed(artefact + "p2"));
  ASSERT_TRUE(out.feed(artefact));         // nothing left: no event
  ASSERT_TRUE(out.feed(artefact + "p3"));  // every piece in the window, not only the first
  resized(kResizeEchoWindow);
  ASSERT_TRUE(out.feed(artefact + "p4"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"pty_data_t=" + artefact + "p1", "pty_data_t=p2",
                                               "pty_data_t=p3", "pty_data_t=" + artefact + "p4"}));
  // A poisoned resize-times lock counts as no recent resize.
  resized(0ms);
  state_.resize_times->poison();
  ASSERT_TRUE(out.feed(artefact + "p5"));
  EXPECT_EQ(texts().back(), "pty_data_t=" + artefact + "p5");
}

TEST_F(PtyOutputTest, AStaleOutputSendsNothingNotEvenItsClose) {
  TerminalOutput old = output(2);
  EXPECT_FALSE(is_current_pty_session(*state_.generations, "t", 2));
  EXPECT_FALSE(old.feed("late"));
  old.close(Json(nullptr));
  TerminalOutput unknown = output(1, "other");
  EXPECT_FALSE(unknown.feed("x"));
  TerminalOutput current = output(3);
  EXPECT_TRUE(current.feed("x"));
  state_.generations->poison();  // a poisoned generations lock makes every reader stale
  EXPECT_FALSE(current.feed("y"));
  current.close(Json(nullptr));
  EXPECT_EQ(texts(), (std::vector<std::string>{"pty_data_t=x"}));
}

}  // namespace
}  // namespace mk::test
