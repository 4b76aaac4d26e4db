// SFTP against servers and links that are hard on it: a slow link, folders holding devices,
// FIFOs and links, and a server whose owner look-up never answers.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "sftp/sftp_support.hpp"
#include "support/tcp_relay.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SftpHardServersTest : public SftpTest {
 protected:
  // A key login through `port` (a relay in front of sshd).
  std::string login_via(SshdServer& sshd, std::uint16_t port, const std::string& name) {
    auto key = sshd.make_client_key(KeyType::Ed25519, KeyFormat::OpenSsh);
    std::string sid = id(name);
    Json cfg = key_config(sshd, sid, key);
    cfg["port"] = port;
    EXPECT_EQ(connect_trusting(cfg), "connected");
    return sid;
  }
};

TEST_F(SftpHardServersTest, EveryTransferEndsOnASlowLink) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  // 32 KiB/s each way: with all of a 384 KiB file asked at once, its last reply would come
  // about 12 s after its request.
  TcpRelay relay(sshd.port(), {.bytes_per_second = 32 * 1024});
  ASSERT_TRUE(relay.listening());
  std::string sid = login_via(sshd, relay.port(), "slow");
  const std::string data = random_bytes(384 * 1024, 4);
  write_text_file(dir() / "src", data);
  fs::create_directory(dir() / "tree");
  for (int i = 0; i < 6; ++i)
    write_text_file(dir() / "tree" / std::to_string(i), data.substr(i * 65536, 65536));

  EXPECT_EQ(answer(call("sftp_download",
                        {{"id", sid}, {"remotePath", at("src")}, {"localPath", at("down")}})),
            "{\"filename\":\"src\"}");
  EXPECT_TRUE(read_text_file(dir() / "down") == data);
  EXPECT_EQ(answer(call("sftp_upload_from_path",
                        {{"id", sid}, {"localPath", at("src")}, {"remotePath", at("up")}})),
            "null");
  EXPECT_TRUE(read_text_file(dir() / "up") == data);
  EXPECT_EQ(
      answer(call("sftp_download_dir",
                  {{"id", sid}, {"remotePath", at("tree")}, {"localDirPath", at("tree.got")}})),
      "null");
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(read_text_file(dir() / "tree.got" / std::to_string(i)),
              data.substr(i * 65536, 65536));
}

TEST_F(SftpHardServersTest, FoldersWithDevicesFifosAndLinks) {
  SshdServer sshd;
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "odd");
  fs::path remote = dir() / "remote";
  fs::create_directories(remote / "sub");
  write_text_file(remote / "plain", "plain");
  write_text_file(remote / "sub" / "inner", "inner");
  fs::create_symlink("/dev/zero", remote / "zero");
  ASSERT_EQ(::mkfifo((remote / "fifo").c_str(), 0644), 0);
  fs::create_directory_symlink(remote / "sub", remote / "linked-folder");
  fs::create_symlink(remote / "plain", remote / "linked-file");
  fs::create_symlink(remote / "nowhere", remote / "dangling");

  // Regular files and links to them are copied; the rest is left out without failing.
  EXPECT_EQ(
      answer(call("sftp_download_dir",
                  {{"id", sid}, {"remotePath", remote.string()}, {"localDirPath", at("got")}})),
      "null");
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir() / "got"))
    names.insert(fs::relative(e.path(), dir() / "got").string());
  EXPECT_EQ(names, (std::set<std::string>{"plain", "sub", "sub/inner", "linked-file"}));
  EXPECT_EQ(read_text_file(dir() / "got" / "linked-file"), "plain");

  // A device or FIFO as a single download is refused before anything is read or opened (an
  // open FIFO would hold the server's SFTP process), and the session goes on working.
  const std::string refused =
      "error: Not a regular file (a device, FIFO or socket): nothing was read";
  for (const char* name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    size_t before = progress(sid).size();
    EXPECT_EQ(answer(call("sftp_download", {{"id", sid},
                                            {"remotePath", (remote / name).string()},
                                            {"localPath", at("single")}})),
              refused);
    EXPECT_EQ(progress(sid).size(), before);
  }
  EXPECT_FALSE(fs::exists(dir() / "single"));
  EXPECT_EQ(answer(call("sftp_read_file", {{"id", sid}, {"path", (remote / "zero").string()}})),
            "error: File too large to open as text (more than 64 MiB)");
  EXPECT_EQ(answer(call("sftp_read_file", {{"id", sid}, {"path", (remote / "plain").string()}})),
            "plain");
}

TEST_F(SftpHardServersTest, AListingDoesNotWaitForAnOwnerLookUpThatNeverEnds) {
  // getent on this server never answers (think of a hung name service).
  TempDir bin("mk-fake-getent");
  write_text_file(bin.path() / "getent", "#!/bin/sh\nexec sleep 30\n", 0755);
  SshdServer sshd({.extra_config = {"SetEnv PATH=" + bin.path().string() + ":/usr/bin:/bin"}});
  MK_SKIP_WITHOUT_SSHD(sshd);
  std::string sid = login(sshd, "getent");
  write_text_file(dir() / "a", "a");
  const std::string owner = std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
  for (int round = 0; round < 2; ++round) {  // the earlier look-ups leave nothing in the way
    SCOPED_TRACE(round);
    auto t0 = std::chrono::steady_clock::now();
    Result<Json> r = call("sftp_list_dir", {{"id", sid}, {"path", dir().string()}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 9s);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0]["owner"], owner);
  }
}

}  // namespace
}  // namespace mk::test
