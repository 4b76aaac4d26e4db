// SFTP against servers and links that are hard on it: a slow link, folders holding devices,
// FIFOs and links, and a server whose owner look-up never answers.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "sftp/sftp_support.hpp"
#include "support/run_process.hpp"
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

// An SSH server (asyncssh) that accepts any password and a shell, but never answers the "sftp"
// subsystem request.
constexpr const char* kSilentSubsystemServer = R"(
import asyncio, sys, asyncssh
asyncssh.channel.SSHServerChannel._process_subsystem_request = lambda self, packet: None
class Server(asyncssh.SSHServer):
    def begin_auth(self, username): return True
    def password_auth_supported(self): return True
    def validate_password(self, username, password): return True
async def shell(process):
    await asyncio.sleep(3600)
async def main():
    key = asyncssh.generate_private_key('ssh-ed25519')
    server = await asyncssh.create_server(Server, '127.0.0.1', 0, server_host_keys=[key],
                                          process_factory=shell)
    port = server.sockets[0].getsockname()[1]
    with open(sys.argv[1] + '.tmp', 'w') as f: f.write(str(port))
    import os; os.rename(sys.argv[1] + '.tmp', sys.argv[1])
    await asyncio.sleep(3600)
asyncio.run(main())
)";

TEST_F(SftpHardServersTest, ASubsystemRequestWithoutAnswerEndsAfterTenSecondsOrAtDisconnect) {
  if (::access("/usr/bin/python3", X_OK) != 0 ||
      run_process({"/usr/bin/python3", "-c", "import asyncssh"}).exit_code != 0)
    GTEST_SKIP() << "python3-asyncssh unavailable";
  TempDir tmp("mk-silent-subsystem");
  write_text_file(tmp.path() / "server.py", kSilentSubsystemServer);
  const std::string port_file = (tmp.path() / "port").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string script = (tmp.path() / "server.py").string();
    ::execl("/usr/bin/python3", "python3", "-W", "ignore", script.c_str(), port_file.c_str(),
            nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  for (int i = 0; i < 300 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(port_file));
  const int port = std::stoi(read_text_file(port_file));

  auto connect = [&](const std::string& name) {
    std::string sid = id(name);
    Json cfg = {{"id", sid},       {"host", "127.0.0.1"}, {"port", port}, {"username", "anyone"},
                {"password", "x"}, {"method", "password"}};
    EXPECT_EQ(connect_trusting(cfg), "connected");
    return sid;
  };
  std::string sid = connect("silent");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(answer(call("sftp_list_dir", {{"id", sid}, {"path", "."}})), "error: Timeout");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 20s);
  // The session is not held: keystrokes go through once the command has ended.
  EXPECT_EQ(answer(call("write_ssh", {{"id", sid}, {"data", "x"}})), "null");

  // A disconnect ends the wait at once instead of after it.
  std::string other = connect("silent-cut");
  auto listing = std::async(std::launch::async, [&] {
    return call("sftp_list_dir", {{"id", other}, {"path", "."}});
  });
  std::this_thread::sleep_for(500ms);
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(answer(call("disconnect_ssh", {{"id", other}})), "null");
  ASSERT_EQ(listing.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer(listing.get()), "error: Not connected");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace mk::test
