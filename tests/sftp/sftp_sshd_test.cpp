// The SFTP commands against a real OpenSSH sshd (internal-sftp) on loopback.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

#include "sftp/sftp_support.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SftpSshdTest : public SftpTest {};

// Each size's download must answer with its file name, leave an identical local copy and emit the
// expected progress lines, checked against only the events it added.
TEST_F(SftpSshdTest, DownloadEventsAndBytes) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "dl");
  struct Case {
    size_t size;
    std::vector<std::string> events;
  };
  // The sizes sit around the 65536-byte chunk: 0 gives just a start and a done event, 1 and 65536
  // one chunk event each, and 65537 two, since 65536 + 1 leaves a one-byte tail chunk.
  const Case cases[] = {
      {0, {"download f0 0/0", "download f0 0/0 done"}},
      {1, {"download f1 0/1", "download f1 1/1", "download f1 1/1 done"}},
      {65536,
       {"download f65536 0/65536", "download f65536 65536/65536",
        "download f65536 65536/65536 done"}},
      {65537,
       {"download f65537 0/65537", "download f65537 65536/65537", "download f65537 65537/65537",
        "download f65537 65537/65537 done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string name = "f" + std::to_string(c.size);
    write_text_file(dir() / name, random_bytes(c.size));
    // progress(sid) returns every progress line of the session so far, so the count taken here
    // lets the slice below hold only this download's lines.
    size_t before = progress(sid).size();
    auto r = call("sftp_download",
                  {{"id", sid}, {"remotePath", at(name)}, {"localPath", at(name + ".got")}});
    EXPECT_EQ(answer(r), "{\"filename\":\"" + name + "\"}");
    auto events = progress(sid);
    EXPECT_TRUE(
        paced_from(std::vector<std::string>(events.begin() + before, events.end()), c.events));
    EXPECT_EQ(read_text_file(dir() / (name + ".got")), read_text_file(dir() / name));
  }

  // A large file: byte for byte; events at 64 KiB chunk ends in file order, at most one per
  // 100 ms; keys sorted.
  const size_t big = 9 * 1024 * 1024 + 123;
  write_text_file(dir() / "big", random_bytes(big, 11));
  // These are all of the app's events, of every kind and session, so the loop filters on the event
  // name and the sessionId.
  size_t before = app().events().size();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(answer(call("sftp_download",
                        {{"id", sid}, {"remotePath", at("big")}, {"localPath", at("big.got")}})),
            "{\"filename\":\"big\"}");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(read_text_file(dir() / "big.got") == read_text_file(dir() / "big"));
  uint64_t expect = 0;
  size_t chunks = 0;
  auto all = app().events();
  for (size_t i = before; i < all.size(); ++i) {
    const Json& p = all[i].payload;
    if (all[i].name != "sftp_transfer_progress" || p["sessionId"] != sid) continue;
    // The first matching event is the start. Its whole payload is compared as text, which fixes
    // both the values and the alphabetical key order.
    if (expect == 0 && chunks == 0) {
      EXPECT_EQ(to_text(p), "{\"done\":false,\"fileName\":\"big\",\"sessionId\":\"" + sid +
                                "\",\"totalBytes\":" + std::to_string(big) +
                                ",\"transferredBytes\":0,"
                                "\"type\":\"download\"}");
      ++chunks;
      continue;
    }
    // The done event must carry the full size. Setting expect to big lets the check after the loop
    // pass even if no chunk event reported the last byte.
    if (p["done"] == true) {
      EXPECT_EQ(p["transferredBytes"], big);
      expect = big;
      continue;
    }
    uint64_t n = p["transferredBytes"];
    // Counts must rise strictly and stop only at chunk ends or at the file's end.
    EXPECT_GT(n, expect);
    EXPECT_TRUE(n % 65536 == 0 || n == big) << n;
    expect = n;
    ++chunks;
  }
  EXPECT_EQ(expect, big);
  // This allows one event per whole 100 ms of the run plus two for the start and the end. For
  // example, a 1.5 s download may emit at most 17 counted events (2 + 15), because dividing the
  // durations gives a whole count.
  EXPECT_LE(chunks, 2 + static_cast<size_t>(took / 100ms));
}

// Unlike downloads, uploads emit no 0/N start line, so a zero-byte upload shows only its done
// line.
TEST_F(SftpSshdTest, UploadFromPathEventsAndBytes) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "ul");
  struct Case {
    size_t size;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {0, {"upload u0 0/0 done"}},
      {1, {"upload u1 1/1", "upload u1 1/1 done"}},
      {65536, {"upload u65536 65536/65536", "upload u65536 65536/65536 done"}},
      {65537,
       {"upload u65537 65536/65537", "upload u65537 65537/65537",
        "upload u65537 65537/65537 done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string name = "u" + std::to_string(c.size);
    write_text_file(dir() / (name + ".src"), random_bytes(c.size, 3));
    // The destination first holds 51 bytes, more than the 0- and 1-byte uploads, so the comparison
    // below fails if an upload does not truncate what was there.
    write_text_file(dir() / name, "old content that is longer than some of the uploads");
    size_t before = progress(sid).size();
    EXPECT_EQ(
        answer(call("sftp_upload_from_path",
                    {{"id", sid}, {"localPath", at(name + ".src")}, {"remotePath", at(name)}})),
        "null");
    auto events = progress(sid);
    EXPECT_TRUE(
        paced_from(std::vector<std::string>(events.begin() + before, events.end()), c.events));
    EXPECT_EQ(read_text_file(dir() / name), read_text_file(dir() / (name + ".src")));
  }
  const size_t big = 7 * 1024 * 1024 + 5;
  write_text_file(dir() / "big.src", random_bytes(big, 5));
  EXPECT_EQ(answer(call("sftp_upload_from_path",
                        {{"id", sid}, {"localPath", at("big.src")}, {"remotePath", at("big")}})),
            "null");
  EXPECT_TRUE(read_text_file(dir() / "big") == read_text_file(dir() / "big.src"));
  auto events = progress(sid);
  // For the 7 MiB + 5 byte file only the session's last line is checked. It must be the done line
  // with the full size on both sides.
  EXPECT_EQ(events.back(),
            "upload big " + std::to_string(big) + "/" + std::to_string(big) + " done");
}

TEST_F(SftpSshdTest, TransferFailures) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "fail");
  fs::create_directory(dir() / "folder");
  write_text_file(dir() / "file", "x");
  struct Case {
    const char* command;
    Json args;
    std::string answer;
    std::vector<std::string> events;
  };
  const std::string nosuch = "error: No such file: No such file";
  // The server runs on this machine, so stat of / here gives the size that the download of "/"
  // reports as its total.
  struct stat root;
  ASSERT_EQ(::stat("/", &root), 0);
  const std::string root_size = std::to_string(root.st_size);
  // Calls under "nobody" name no session, and most of them fail before any event. A download whose
  // remote or local side fails still leaves its start line, while uploads from a bad local path
  // leave none. The sftp_upload_dir call under "nobody" emits its folder line before it reports
  // that it is not connected.
  const Case cases[] = {
      {"sftp_download",
       {{"id", "nobody"}, {"remotePath", at("file")}, {"localPath", at("l")}},
       "error: Not connected",
       {}},
      {"sftp_download",
       {{"id", sid}, {"remotePath", at("missing")}, {"localPath", at("l")}},
       nosuch,
       {"download missing 0/0"}},
      {"sftp_download",
       {{"id", sid}, {"remotePath", at("file")}, {"localPath", at("no/dir/l")}},
       "error: No such file or directory (os error 2)",
       {"download file 0/1"}},
      {"sftp_download",
       {{"id", sid}, {"remotePath", "/"}, {"localPath", at("l")}},
       "error: Failure: Failure",
       {"download download 0/" + root_size}},
      {"sftp_upload_from_path",
       {{"id", sid}, {"localPath", at("missing")}, {"remotePath", "x"}},
       "error: No such file or directory (os error 2)",
       {}},
      {"sftp_upload_from_path",
       {{"id", sid}, {"localPath", at("folder")}, {"remotePath", "x"}},
       "error: Is a directory (os error 21)",
       {}},
      {"sftp_upload_from_path",
       {{"id", "nobody"}, {"localPath", at("file")}, {"remotePath", "x"}},
       "error: Not connected",
       {}},
      {"sftp_upload_from_path",
       {{"id", sid}, {"localPath", at("file")}, {"remotePath", at("missing/x")}},
       nosuch,
       {}},
      {"sftp_upload_dir",
       {{"id", sid}, {"localDirPath", at("file")}, {"remoteBasePath", "."}},
       "error: Not a directory",
       {}},
      {"sftp_upload_dir",
       {{"id", "nobody"}, {"localDirPath", at("folder")}, {"remoteBasePath", "."}},
       "error: Not connected",
       {"upload folder 0/0 folder files=0"}},
      {"sftp_download_dir",
       {{"id", "nobody"}, {"remotePath", at("folder")}, {"localDirPath", at("d")}},
       "error: Not connected",
       {"download folder 0/0 folder"}},
      {"sftp_download_dir",
       {{"id", sid}, {"remotePath", at("file")}, {"localDirPath", at("d")}},
       nosuch,
       {"download file 0/0 folder"}},
  };
  for (const Case& c : cases) {
    // Events are read under the id the case used, so a case run under "nobody" is checked against
    // that id's own lines.
    std::string who = c.args["id"];
    SCOPED_TRACE(std::string(c.command) + " " + to_text(c.args));
    size_t before = progress(who).size();
    EXPECT_EQ(answer(call(c.command, c.args)), c.answer);
    auto events = progress(who);
    // Exact equality here, not paced_from, because each case expects a short fixed list.
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), c.events);
  }
  // The session stays usable after every failure.
  EXPECT_EQ(answer(call("sftp_canonicalize", {{"id", sid}, {"path", at("file")}})), at("file"));
}

TEST_F(SftpSshdTest, ListingWithOwnersModesAndOddNames) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  // An empty password_user means the test has no plain account to log in as, so owner ids cannot
  // be checked.
  if (sshd.password_user().empty()) GTEST_SKIP() << "owner ids and the plain user need root";
  // The owner look-up runs commands: as a plain user, whose shell start-up files stay quick.
  std::string sid = id("ls");
  ASSERT_EQ(
      connect_trusting(config(sshd, sid, sshd.password_user(), {{"password", sshd.password()}})),
      "connected");
  ::chmod(dir().c_str(), 0755);
  fs::create_directory(dir() / "sub");
  ::chmod((dir() / "sub").c_str(), 0755);
  write_text_file(dir() / "plain", "12345", 0640);
  write_text_file(dir() / "stranger", "", 0600);
  // uid 54321 is given to a file with no matching account, so the owner shows the bare number
  // beside the group name, "54321:root".
  ASSERT_EQ(::chown((dir() / "stranger").c_str(), 54321, 0), 0);
  // The byte 0xFF cannot start a UTF-8 sequence. The listing must still include this entry, and
  // the check at the end expects its name with U+FFFD in place of that byte.
  write_text_file(dir() / "bad\xff", "");
  fs::create_directory_symlink(dir() / "sub", dir() / "link");
  fs::create_symlink(dir() / "nowhere", dir() / "dangling");

  // The path is padded with spaces, which the command trims before listing.
  Result<Json> r = call("sftp_list_dir", {{"id", sid}, {"path", "  " + dir().string() + " "}});
  ASSERT_TRUE(r) << r.error();
  std::map<std::string, Json> by_name;
  for (const Json& e : *r) by_name[e["name"]] = e;
  // The six entries are sub, plain, stranger, the badly named file, link and dangling.
  ASSERT_EQ(by_name.size(), 6u) << to_text(*r);
  EXPECT_EQ(to_text(by_name["sub"]).substr(0, 15), "{\"is_dir\":true,");  // sorted by Json
  EXPECT_EQ(by_name["sub"]["permissions"], "rwxr-xr-x");
  EXPECT_EQ(by_name["sub"]["owner"], "root:root");
  EXPECT_EQ(by_name["plain"]["size"], 5);
  EXPECT_EQ(by_name["plain"]["permissions"], "rw-r-----");
  EXPECT_EQ(by_name["plain"]["is_dir"], false);
  // Any file written now has an mtime above this bound in seconds, so a zero or wrong-unit value
  // fails.
  EXPECT_GT(by_name["plain"]["mtime"].get<int64_t>(), 1'600'000'000);
  EXPECT_EQ(by_name["stranger"]["owner"], "54321:root");
  // A link to a folder opens like one (its own mode bits shown); one to nothing is no folder.
  EXPECT_EQ(by_name["link"]["is_dir"], true);
  EXPECT_EQ(by_name["link"]["permissions"], "rwxrwxrwx");
  EXPECT_EQ(by_name["dangling"]["is_dir"], false);
  EXPECT_TRUE(by_name.count("bad\xEF\xBF\xBD")) << to_text(*r);

  // The answer's own text keeps the declared key order.
  Answer ordered = w().d.answer("sftp_list_dir", {{"id", sid}, {"path", at("sub")}});
  ASSERT_TRUE(ordered);
  // An empty folder answers with an empty array.
  EXPECT_EQ(to_text(*ordered), "[]");
  write_text_file(dir() / "sub" / "f", "x", 0644);
  ordered = w().d.answer("sftp_list_dir", {{"id", sid}, {"path", at("sub")}});
  ASSERT_TRUE(ordered);
  EXPECT_EQ(to_text(*ordered),
            "[{\"name\":\"f\",\"size\":1,\"mtime\":" + to_text((*ordered)[0]["mtime"]) +
                ",\"is_dir\":false,\"permissions\":\"rw-r--r--\",\"owner\":\"root:root\"}]");

  // Empty, "." and white space list the login folder; a missing path fails without fallback.
  auto home = call("sftp_list_dir", {{"id", sid}, {"path", " "}});
  EXPECT_TRUE(home && home->is_array());
  EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sid}, {"path", at("missing")}})),
            "error: No such file: No such file");
}

TEST_F(SftpSshdTest, PathOperations) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "path");
  write_text_file(dir() / "file", "x");
  const std::string nosuch = "error: No such file: No such file";
  const std::string failure = "error: Failure: Failure";
  struct Step {
    const char* command;
    Json args;
    std::string answer;
  };
  // The steps run in order and depend on one another: d exists after the first step, holds moved
  // until moved is removed, and only then can be removed as a folder.
  const Step steps[] = {
      {"sftp_create_dir", {{"path", at("d")}}, "null"},
      {"sftp_create_dir", {{"path", at("d")}}, failure},
      {"sftp_rename", {{"oldPath", at("file")}, {"newPath", at("d/moved")}}, "null"},
      {"sftp_rename", {{"oldPath", at("file")}, {"newPath", at("x")}}, nosuch},
      {"sftp_remove", {{"path", at("d")}, {"isDir", true}}, failure},  // not empty
      {"sftp_remove", {{"path", at("d")}, {"isDir", false}}, failure},
      {"sftp_remove", {{"path", at("d/moved")}, {"isDir", true}}, nosuch},  // not a folder
      {"sftp_remove", {{"path", at("d/moved")}, {"isDir", false}}, "null"},
      {"sftp_remove", {{"path", at("d/moved")}, {"isDir", false}}, nosuch},
      {"sftp_remove", {{"path", at("d")}, {"isDir", true}}, "null"},
      {"sftp_canonicalize", {{"path", " " + at("a/../") + "\t"}}, dir().string()},
      {"sftp_canonicalize", {{"path", at("missing/deeper")}}, nosuch},
      {"sftp_remove",
       {{"path", "x"}, {"isDir", "yes"}},
       "error: invalid args `isDir` for command `sftp_remove`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"sftp_create_dir", Json::object(),
       "error: invalid args `path` for command `sftp_create_dir`: command sftp_create_dir missing "
       "required key path"},
  };
  // a must exist for the canonicalize step that turns a/../ back into dir(). The missing/deeper
  // step shows that an absent path fails instead of resolving by text alone.
  fs::create_directory(dir() / "a");
  for (const Step& s : steps) {
    Json args = s.args;
    // Each step gets the session id here, so the table lists only its own keys. The empty-object
    // step still lacks path and fails on that key.
    args["id"] = sid;
    SCOPED_TRACE(std::string(s.command) + " " + to_text(args));
    EXPECT_EQ(answer(call(s.command, args)), s.answer);
  }
  auto home = call("sftp_canonicalize", {{"id", sid}, {"path", ""}});
  ASSERT_TRUE(home);
  // The empty path resolves to the login folder, which comes back absolute.
  EXPECT_TRUE(home->get<std::string>().starts_with("/"));
  EXPECT_EQ(answer(call("sftp_canonicalize", {{"id", "nobody"}, {"path", ""}})),
            "error: Not connected");
}

TEST_F(SftpSshdTest, TextFilesAndBase64Uploads) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "text");
  // Several write requests, read back whole; the empty text truncates.
  std::string text;
  while (text.size() < 600'000) text += "line " + std::to_string(text.size()) + " \xC3\xA9\n";
  EXPECT_EQ(answer(call("sftp_write_file", {{"id", sid}, {"path", at("t")}, {"content", text}})),
            "null");
  EXPECT_EQ(read_text_file(dir() / "t"), text);
  auto back = call("sftp_read_file", {{"id", sid}, {"path", at("t")}});
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == text);
  EXPECT_EQ(answer(call("sftp_write_file", {{"id", sid}, {"path", at("t")}, {"content", ""}})),
            "null");
  EXPECT_EQ(answer(call("sftp_read_file", {{"id", sid}, {"path", at("t")}})), "");

  struct Read {
    std::string bytes;
    std::string answer;
  };
  // The first case has a byte order mark and a NUL byte and must come back byte for byte. The
  // others fail at an invalid lead byte at index 0, and at a two-byte sequence cut off at index
  // 10.
  const Read reads[] = {
      {std::string("\xEF\xBB\xBFhi\0x", 7), ""},
      {"\xFFrest",
       "error: File is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"0123456789\xC3",
       "error: File is not valid UTF-8: incomplete utf-8 byte sequence from index 10"},
  };
  for (const Read& r : reads) {
    write_text_file(dir() / "r", r.bytes);
    auto got = call("sftp_read_file", {{"id", sid}, {"path", at("r")}});
    // An expected answer starting with "error" marks a failure case, and any other answer means
    // the read succeeds.
    if (r.answer.starts_with("error")) {
      EXPECT_EQ(answer(got), r.answer);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->get<std::string>(), std::string("\xEF\xBB\xBFhi\0x", 7));
    }
  }

  struct Upload {
    std::string base64;
    std::string answer;
  };
  // Each upload overwrites "up". A failed one must leave it as it was, so after the whole list the
  // file holds what the last accepted case wrote, "hell". The case "aR==" fails because R carries
  // bits that its single decoded byte cannot hold. The symbol codes in the errors are ASCII: 32 is
  // a space, 10 a newline and 61 "=".
  const Upload uploads[] = {
      {"", "null"},
      {"aGVsbG8=", "null"},
      {"aGVsb", "error: Invalid input length: 5"},
      {"aGVsbG", "error: Invalid padding"},
      {"aGVsbA==", "null"},
      {"aR==", "error: Invalid last symbol 82, offset 1."},
      {"aGV sbG8", "error: Invalid symbol 32, offset 3."},
      {"aGVsbG8=\n", "error: Invalid symbol 10, offset 8."},
      {"aGVs=G8=", "error: Invalid symbol 61, offset 4."},
  };
  // The earlier content is longer than any upload, so truncation shows in the final check.
  write_text_file(dir() / "up", "a much longer previous content");
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.base64);
    EXPECT_EQ(answer(call("sftp_upload",
                          {{"id", sid}, {"remotePath", at("up")}, {"base64Content", u.base64}})),
              u.answer);
  }
  EXPECT_EQ(read_text_file(dir() / "up"), "hell");
  // The session is looked up before the content is decoded.
  EXPECT_EQ(
      answer(call("sftp_upload", {{"id", "nobody"}, {"remotePath", "x"}, {"base64Content", "!"}})),
      "error: Not connected");
}

// The files below `root`, with their contents ("" for folders), by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // Folders map to "/" rather than to file contents, so an empty folder and an empty file
    // differ, and empty folders must exist on both sides for the maps to match.
    out[rel] = e.is_directory() ? std::string("/") : read_text_file(e.path());
  }
  return out;
}

TEST_F(SftpSshdTest, DirectoryTreesBothWays) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "tree");
  fs::create_directories(dir() / "src" / "site" / "a" / "deeper" / "empty");
  fs::create_directories(dir() / "src" / "site" / "b-empty");
  write_text_file(dir() / "src" / "site" / "top", "top");
  write_text_file(dir() / "src" / "site" / "a" / "mid", random_bytes(200'000));
  write_text_file(dir() / "src" / "site" / "a" / "deeper" / "low", "");
  fs::create_directory(dir() / "remote");

  // A trailing slash on the local path and a doubled one on the remote base still put the tree
  // under remote/site.
  EXPECT_EQ(answer(call("sftp_upload_dir", {{"id", sid},
                                            {"localDirPath", at("src/site/")},
                                            {"remoteBasePath", at("remote") + "//"}})),
            "null");
  EXPECT_EQ(tree(dir() / "remote" / "site"), tree(dir() / "src" / "site"));
  // The session had no earlier transfers, so these two lines are all it emitted. The count files=3
  // covers top, mid and low, and no per-file lines appear.
  EXPECT_EQ(progress(sid), (std::vector<std::string>{"upload site 0/0 folder files=3",
                                                     "upload site 0/0 done folder"}));
  // The root exists now: refused, no final event.
  EXPECT_EQ(answer(call(
                "sftp_upload_dir",
                {{"id", sid}, {"localDirPath", at("src/site")}, {"remoteBasePath", at("remote")}})),
            "error: Failure: Failure");
  // After the refusal the last line is still the start line, with no done line after it.
  EXPECT_EQ(progress(sid).back(), "upload site 0/0 folder files=3");

  EXPECT_EQ(answer(call("sftp_download_dir", {{"id", sid},
                                              {"remotePath", at("remote/site")},
                                              {"localDirPath", at("back/here")}})),
            "null");
  EXPECT_EQ(tree(dir() / "back" / "here"), tree(dir() / "src" / "site"));
  auto events = progress(sid);
  EXPECT_EQ(
      std::vector<std::string>(events.end() - 2, events.end()),
      (std::vector<std::string>{"download site 0/0 folder", "download site 0/0 done folder"}));
}

TEST_F(SftpSshdTest, DirectoryDownloadNeverFollowsALinkInsideTheTarget) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "link");
  fs::create_directories(dir() / "remote" / "sub");
  write_text_file(dir() / "remote" / "sub" / "f", "payload");
  write_text_file(dir() / "remote" / "g", "payload");
  fs::create_directories(dir() / "target");
  fs::create_directories(dir() / "outside");
  // The target already holds links where the download would write sub and g, both pointing into
  // outside.
  fs::create_directory_symlink(dir() / "outside", dir() / "target" / "sub");
  fs::create_symlink(dir() / "outside" / "g", dir() / "target" / "g");

  std::string a =
      answer(call("sftp_download_dir",
                  {{"id", sid}, {"remotePath", at("remote")}, {"localDirPath", at("target")}}));
  // The download fails with the OS's ELOOP, and outside stays empty, so neither link was written
  // through.
  EXPECT_EQ(a, "error: Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_empty(dir() / "outside"));
}

TEST_F(SftpSshdTest, DisconnectEndsARunningTransferAtOnce) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  write_text_file(dir() / "big", random_bytes(64 << 20));
  // A folder whose files are all big: several of them are in flight when the server stalls.
  fs::create_directory(dir() / "many");
  // Hard links give six names to one 64 MiB file without using more disk.
  for (int i = 0; i < 6; ++i)
    fs::create_hard_link(dir() / "big", dir() / "many" / std::to_string(i));
  // A stalled download waits for replies; a stalled upload waits for the server's window.
  const std::pair<const char*, Json> transfers[] = {
      {"sftp_download", {{"remotePath", at("big")}, {"localPath", at("big.got")}}},
      {"sftp_upload_from_path", {{"localPath", at("big")}, {"remotePath", at("big.put")}}},
      {"sftp_download_dir", {{"remotePath", at("many")}, {"localDirPath", at("many.got")}}},
  };
  for (const auto& [command, paths] : transfers) {
    SCOPED_TRACE(command);
    std::string sid = login(sshd, std::string("cut-") + command);
    Json args = paths;
    args["id"] = sid;
    // args is captured by copy because the loop's Json is rebuilt for each transfer while the call
    // runs on another thread.
    auto transfer = std::async(std::launch::async, [&, args] { return call(command, args); });
    if (args.contains("localDirPath")) {
      // Folder events carry no byte counts: wait for bytes in two of its files.
      auto moving = [&] {
        std::error_code e1, e2;
        return fs::file_size(dir() / "many.got" / "0", e1) > 0 && !e1 &&
               fs::file_size(dir() / "many.got" / "1", e2) > 0 && !e2;
      };
      // Polls for up to 3000 × 10 ms, or 30 s.
      for (int i = 0; i < 3000 && !moving(); ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(moving());
    } else {
      ASSERT_TRUE(app().wait_event(
          [&](const RecordedEvent& e) {
            return e.name == "sftp_transfer_progress" && e.payload["sessionId"] == sid &&
                   e.payload["transferredBytes"] > 0;
          },
          30s));
    }
    sshd.pause();  // the transfer stalls with requests in flight
    // The disconnect runs on its own thread, so the transfer's wait below is timed apart from any
    // delay in the disconnect.
    auto disconnect = std::async(std::launch::async, [&] {
      return call("disconnect_ssh", {{"id", sid}});
    });
    auto stalled = transfer.wait_for(20s);
    // The server is resumed before the assertion, so a failing ASSERT does not return with sshd
    // left stopped.
    sshd.resume();
    ASSERT_EQ(stalled, std::future_status::ready);
    EXPECT_EQ(answer(transfer.get()), "error: Not connected");
    ASSERT_EQ(disconnect.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer(disconnect.get()), "null");
    // A cut transfer must never report itself done.
    for (const std::string& e : progress(sid)) EXPECT_EQ(e.find("done"), std::string::npos) << e;
    EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sid}, {"path", "."}})), "error: Not connected");
  }
}

// The thread's end of a FIFO: reads everything (with `reads`) or writes `bytes`, pausing for
// `pause` once 1 MiB has passed, as a hung network file system or a slow stick would. What it
// read.
std::string stalling_end(const std::string& fifo, bool reads, const std::string& bytes,
                         std::chrono::seconds pause) {
  // An upload that fails stops reading: the write then fails instead of ending the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Opening a FIFO blocks until the other side opens it too, so this thread waits here until the
  // transfer opens its end.
  int fd = ::open(fifo.c_str(), reads ? O_RDONLY : O_WRONLY);
  if (fd < 0) return "open failed";
  std::string got;
  size_t moved = 0;
  bool paused = false;
  for (;;) {
    // The pause comes once, on the first pass with 1 MiB (1u << 20) or more moved.
    if (!paused && moved >= (1u << 20)) {
      std::this_thread::sleep_for(pause);
      paused = true;
    }
    char buf[65536];
    ssize_t n = reads
                    ? ::read(fd, buf, sizeof buf)
                    : ::write(fd, bytes.data() + moved, std::min(sizeof buf, bytes.size() - moved));
    // Zero or a negative count means end of file or an error, such as EPIPE once the reader is
    // gone, since SIGPIPE is blocked.
    if (n <= 0) break;
    if (reads) got.append(buf, static_cast<size_t>(n));
    moved += static_cast<size_t>(n);
    if (!reads && moved == bytes.size()) break;
  }
  ::close(fd);
  return got;
}

TEST_F(SftpSshdTest, ALocalStallLongerThanTheReplyLimitIsNoTimeout) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "stall");
  // 8 MiB is well past the 1 MiB mark at which the FIFO's end pauses.
  const std::string bytes = random_bytes(8 << 20, 17);
  write_text_file(dir() / "remote", bytes);
  // The server answers at once; our side of the transfer stalls for longer than the 10 s the
  // server may stay silent.
  const struct {
    const char* command;
    Json args;
    std::string answer;
    bool download;
  } cases[] = {
      {"sftp_download",
       {{"id", sid}, {"remotePath", at("remote")}, {"localPath", at("fifo")}},
       "{\"filename\":\"remote\"}",
       true},
      {"sftp_upload_from_path",
       {{"id", sid}, {"localPath", at("fifo")}, {"remotePath", at("uploaded")}},
       "null",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Removes the previous case's FIFO so mkfifo can create it again.
    fs::remove(dir() / "fifo");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // The thread reads what a download writes, or writes what an upload reads.
    auto end = std::async(std::launch::async, [&] {
      // The 15 s pause exceeds the 10 s the server may stay silent, so a timeout that counted
      // local stalls would fail the transfer.
      return stalling_end(at("fifo"), /*reads=*/c.download, bytes, 15s);
    });
    EXPECT_EQ(answer(call(c.command, c.args)), c.answer);
    // A transfer that failed before opening its end would leave the thread in its open.
    while (end.wait_for(100ms) != std::future_status::ready) {
      // On Linux a FIFO opened O_RDWR counts as both reader and writer, so this open lets the
      // thread's blocked open return.
      int other = ::open(at("fifo").c_str(), O_RDWR | O_NONBLOCK);
      if (other >= 0) ::close(other);
    }
    std::string got = end.get();
    // A download is checked by what the thread read, an upload by the file the server wrote.
    EXPECT_TRUE((c.download ? got : read_text_file(dir() / "uploaded")) == bytes);
  }
}

TEST_F(SftpSshdTest, TransfersOnOneSessionRunOneAfterTheOther) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "two");
  write_text_file(dir() / "one", random_bytes(3 << 20, 1));
  write_text_file(dir() / "two", random_bytes(3 << 20, 2));
  // Both downloads start at once on the same session. Each file is 3 MiB, long enough for their
  // events to interleave if the transfers were not run in turn.
  auto first = std::async(std::launch::async, [&] {
    return call("sftp_download", {{"id", sid}, {"remotePath", at("one")}, {"localPath", at("1")}});
  });
  auto second = std::async(std::launch::async, [&] {
    return call("sftp_download", {{"id", sid}, {"remotePath", at("two")}, {"localPath", at("2")}});
  });
  EXPECT_EQ(answer(first.get()), "{\"filename\":\"one\"}");
  EXPECT_EQ(answer(second.get()), "{\"filename\":\"two\"}");
  // Each transfer's events form one unbroken run.
  std::vector<std::string> names;
  for (const std::string& e : progress(sid)) {
    // Characters 9 to 11 of a line are the file name. For example, "download one 0/3145728" gives
    // "one", since "download " is nine characters long.
    std::string name = e.substr(9, 3);
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  // Exactly two runs means neither transfer's lines broke into the other's.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(read_text_file(dir() / "1"), read_text_file(dir() / "one"));
  EXPECT_EQ(read_text_file(dir() / "2"), read_text_file(dir() / "two"));
}

TEST_F(SftpSshdTest, AShellKeepsStreamingDuringATransfer) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  if (sshd.password_user().empty()) GTEST_SKIP() << "the plain user needs root";
  std::string sid = id("stream");
  ASSERT_EQ(
      connect_trusting(config(sshd, sid, sshd.password_user(), {{"password", sshd.password()}})),
      "connected");
  // The shell prints "tick" about every 20 ms for as long as the session lives.
  ASSERT_EQ(answer(call("write_ssh",
                        {{"id", sid}, {"data", "while :; do echo tick; sleep 0.02; done\n"}})),
            "null");
  // Two ticks in a row show the loop is running before the transfer starts.
  ASSERT_NE(shell_until(sid, "tick\r\ntick"), "");
  ::chmod(dir().c_str(), 0755);
  // 96 MiB keeps the download going long enough for many ticks to arrive in the meantime.
  write_text_file(dir() / "big", random_bytes(96 << 20), 0644);
  EXPECT_EQ(answer(call("sftp_download",
                        {{"id", sid}, {"remotePath", at("big")}, {"localPath", at("big.got")}})),
            "{\"filename\":\"big\"}");
  int first = -1, last = -1, shell_between = 0;
  auto all = app().events();
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (all[i].name == "sftp_transfer_progress" && all[i].payload["sessionId"] == sid) {
      if (first < 0) first = i;
      last = i;
    }
  }
  // Counts the shell data events that fall between this session's first and last progress events.
  for (int i = first; i < last; ++i) shell_between += all[i].name == "ssh_data_" + sid;
  EXPECT_GE(shell_between, 2) << "events " << first << ".." << last;
}

TEST_F(SftpSshdTest, ARefusedChannelIsNamed) {
  // MaxSessions 1 applies to every connection through Match all.
  SshdServer sshd({.extra_config = {"Match all", "MaxSessions 1"}});
  MK_SKIP_WITHOUT_SSHD(sshd);
  // Its shell takes the only session: OpenSSH refuses the next with "connect failed".
  std::string sid = login(sshd, "max");
  // Each SFTP command opens its own channel, so both listing and canonicalize hit the same
  // refusal.
  EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sid}, {"path", "."}})),
            "error: Failed to open channel (ConnectFailed)");
  EXPECT_EQ(answer(call("sftp_canonicalize", {{"id", sid}, {"path", "."}})),
            "error: Failed to open channel (ConnectFailed)");
}

TEST_F(SftpSshdTest, AServerWithoutSftpSaysItRefusedIt) {
  // With SFTP off, the subsystem request itself is refused, not the channel.
  SshdServer sshd({.sftp = false});
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "no-sftp");
  const std::string refused = "error: The server refused the SFTP subsystem";
  EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sid}, {"path", "."}})), refused);
  EXPECT_EQ(
      answer(call("sftp_download", {{"id", sid}, {"remotePath", at("x")}, {"localPath", at("y")}})),
      refused);
  // The refusal comes before any local file is created.
  EXPECT_FALSE(std::filesystem::exists(dir() / "y"));
  // The refusal is the channel's alone: the session's shell goes on.
  EXPECT_EQ(answer(call("write_ssh", {{"id", sid}, {"data", "echo still-$((40+2))\n"}})), "null");
  // The arithmetic is expanded by the remote shell, so "still-42" appears only if the command
  // really ran.
  EXPECT_NE(shell_until(sid, "still-42").find("still-42"), std::string::npos);
}

}  // namespace
}  // namespace mk::test
