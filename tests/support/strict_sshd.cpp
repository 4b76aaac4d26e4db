/*
 * Launches strict_sshd.py under python3 with its SFTP root, user and password as arguments, and
 * sends its stdout and stderr to out.log and err.log in a temp folder. The script's first stdout
 * line is its port, which marks it ready; later lines are read back by closed_connections(). Held
 * logins are released by writing a file into the same folder, and the destructor kills the
 * process.
 */
#include "support/strict_sshd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mk::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-asyncssh lives

std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

StrictSshd::StrictSshd() {
  // The SFTP root exists before the script starts, since its path is passed on the command line.
  std::filesystem::create_directories(root());
  std::string script = std::string(MK_TEST_SUPPORT_DIR) + "/strict_sshd.py";
  std::string out = (dir_.path() / "out.log").string();
  std::string err = (dir_.path() / "err.log").string();
  // O_TRUNC starts each log empty, so the first line read is this run's port.
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, null_in, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  // Named locals keep the strings alive, so the c_str() pointers in argv stay valid through
  // posix_spawn.
  std::string root_dir = root().string(), u = user(), pw = password();
  const char* argv[] = {kPython, script.c_str(), root_dir.c_str(), u.c_str(), pw.c_str(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kPython, &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_fd);
  ::close(err_fd);
  ::close(null_in);
  if (rc != 0) {
    why_ = "cannot start " + std::string(kPython);
    return;
  }
  // Ready once it has printed its port.
  for (int i = 0; i < 300; ++i) {
    std::string text = read_all(out);
    if (size_t nl = text.find('\n'); nl != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::stoi(text.substr(0, nl)));
      pid_ = pid;
      return;
    }
    int status = 0;
    // An early exit is reaped here, and err.log explains it in why_.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      why_ = "strict_sshd.py exited at start (python3-asyncssh missing?): " + read_all(err);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  why_ = "strict_sshd.py printed no port";
}

StrictSshd::~StrictSshd() {
  // Nothing to end when the start failed.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void StrictSshd::release_held_logins() const {
  // Creates or truncates held.release in the server's folder, writing a single newline.
  std::ofstream(dir_.path() / "held.release").put('\n');
}

std::string StrictSshd::closed_connections() const {
  std::string text = read_all(dir_.path() / "out.log");
  size_t nl = text.find('\n');
  // Empty until the port line is complete; afterwards everything after it.
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

}  // namespace mk::test
