// The SFTP commands against a real OpenSSH sshd (internal-sftp) on loopback.
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "sftp/sftp_support.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SftpSshdTest : public SftpTest {};

TEST_F(SftpSshdTest, DownloadEventsAndBytes) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "dl");
  struct Case {
    size_t size;
    std::vector<std::string> events;
  };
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
    size_t before = progress(sid).size();
    auto r = call("sftp_download",
                  {{"id", sid}, {"remotePath", at(name)}, {"localPath", at(name + ".got")}});
    EXPECT_EQ(answer(r), "{\"filename\":\"" + name + "\"}");
    auto events = progress(sid);
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), c.events);
    EXPECT_EQ(read_text_file(dir() / (name + ".got")), read_text_file(dir() / name));
  }

  // A large file: byte for byte, one event per 64 KiB chunk in file order, keys sorted.
  const size_t big = 9 * 1024 * 1024 + 123;
  write_text_file(dir() / "big", random_bytes(big, 11));
  size_t before = app().events().size();
  EXPECT_EQ(answer(call("sftp_download",
                        {{"id", sid}, {"remotePath", at("big")}, {"localPath", at("big.got")}})),
            "{\"filename\":\"big\"}");
  EXPECT_TRUE(read_text_file(dir() / "big.got") == read_text_file(dir() / "big"));
  uint64_t expect = 0;
  size_t chunks = 0;
  auto all = app().events();
  for (size_t i = before; i < all.size(); ++i) {
    const Json& p = all[i].payload;
    if (all[i].name != "sftp_transfer_progress" || p["sessionId"] != sid) continue;
    if (expect == 0 && chunks == 0) {
      EXPECT_EQ(to_text(p), "{\"done\":false,\"fileName\":\"big\",\"sessionId\":\"" + sid +
                                "\",\"totalBytes\":" + std::to_string(big) +
                                ",\"transferredBytes\":0,"
                                "\"type\":\"download\"}");
      ++chunks;
      continue;
    }
    if (p["done"] == true) {
      EXPECT_EQ(p["transferredBytes"], big);
      continue;
    }
    expect = std::min<uint64_t>(expect + 65536, big);
    EXPECT_EQ(p["transferredBytes"], expect);
    ++chunks;
  }
  EXPECT_EQ(expect, big);
}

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
    write_text_file(dir() / name, "old content that is longer than some of the uploads");
    size_t before = progress(sid).size();
    EXPECT_EQ(
        answer(call("sftp_upload_from_path",
                    {{"id", sid}, {"localPath", at(name + ".src")}, {"remotePath", at(name)}})),
        "null");
    auto events = progress(sid);
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), c.events);
    EXPECT_EQ(read_text_file(dir() / name), read_text_file(dir() / (name + ".src")));
  }
  const size_t big = 7 * 1024 * 1024 + 5;
  write_text_file(dir() / "big.src", random_bytes(big, 5));
  EXPECT_EQ(answer(call("sftp_upload_from_path",
                        {{"id", sid}, {"localPath", at("big.src")}, {"remotePath", at("big")}})),
            "null");
  EXPECT_TRUE(read_text_file(dir() / "big") == read_text_file(dir() / "big.src"));
  auto events = progress(sid);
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
  struct stat root;
  ASSERT_EQ(::stat("/", &root), 0);
  const std::string root_size = std::to_string(root.st_size);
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
    std::string who = c.args["id"];
    SCOPED_TRACE(std::string(c.command) + " " + to_text(c.args));
    size_t before = progress(who).size();
    EXPECT_EQ(answer(call(c.command, c.args)), c.answer);
    auto events = progress(who);
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), c.events);
  }
  // The session stays usable after every failure.
  EXPECT_EQ(answer(call("sftp_canonicalize", {{"id", sid}, {"path", at("file")}})), at("file"));
}

}  // namespace
}  // namespace mk::test
