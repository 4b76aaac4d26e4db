/*
 * Runs a private OpenSSH server for tests: the constructor prepares a temp folder, makes a host
 * key, writes sshd_config and spawns /usr/sbin/sshd in the foreground, polling until the port
 * sends an SSH banner. Start failures leave pid_ at -1 and put the reason in why_. When running as
 * root, one locked setup per machine creates the password and empty-password users shared by all
 * SshdServer instances. Process helpers read /proc to find the listener's connection and session
 * processes, which pause, resume and stop signal.
 */
#include "support/sshd_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/tcp_peers.hpp"

extern char** environ;

namespace mk::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kPasswordUser = "mkt_ssh";
constexpr const char* kEmptyPasswordUser = "mkt_none";

// Joins the first `count` whitespace-separated words with single spaces; fewer words in the line
// yield fewer, and an empty line yields "".
std::string first_fields(const std::string& line, int count) {
  std::istringstream in(line);
  std::string out, word;
  for (int i = 0; i < count && in >> word; ++i) out += (i ? " " : "") + word;
  return out;
}

// True once the port answers with an SSH banner.
bool answers_ssh(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pollfd p{fd, POLLIN, 0};
    char buf[8] = {};
    // Waits up to 2 seconds for the first bytes and accepts only a reply of at least 4 bytes whose
    // start is "SSH-"; a refused connect, a timeout or a short read all give false.
    ok = ::poll(&p, 1, 2000) == 1 && ::recv(fd, buf, sizeof buf, 0) >= 4 &&
         std::string_view(buf, 4) == "SSH-";
  }
  ::close(fd);
  return ok;
}

bool running_as_root() {
  return ::geteuid() == 0;
}

std::string random_password() {
  unsigned char bytes[18];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  // Each of the 18 random bytes picks one of the 49 characters by `b % 49`, so the password is
  // always 18 characters long.
  for (unsigned char b : bytes) out += "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY3479"[b % 49];
  return out;
}

bool user_exists(const char* name) {
  return ::getpwnam(name) != nullptr;
}

// The test users, created once per machine (under a file lock, so parallel test processes
// agree on the password). Only as root; the password lives in a root-only file.
struct TestUsers {
  std::string password;
  bool password_user = false;
  bool empty_user = false;
};

const TestUsers& test_users() {
  static TestUsers users;
  static std::once_flag once;
  // Runs once per process; a non-root process returns at once, leaving the password empty and both
  // flags false.
  std::call_once(once, [] {
    if (!running_as_root()) return;
    fs::path state = "/var/lib/mk-test-ssh";
    ::mkdir(state.c_str(), 0700);
    int lock = ::open((state / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    ::flock(lock, LOCK_EX);
    for (const char* name : {kPasswordUser, kEmptyPasswordUser}) {
      if (!user_exists(name)) run_process({"useradd", "-m", "-s", "/bin/bash", name});
    }
    fs::path pw_file = state / "password";
    users.password = read_text_file(pw_file);
    // A new password is stored only after chpasswd succeeds, so a failed chpasswd leaves the
    // password empty and a later process tries again.
    if (users.password.empty()) {
      std::string pw = random_password();
      if (run_process({"chpasswd"}, std::string(kPasswordUser) + ":" + pw + "\n").ok()) {
        write_text_file(pw_file, pw, 0600);
        users.password = pw;
      }
    }
    users.password_user = user_exists(kPasswordUser) && !users.password.empty();
    // The empty password is reapplied with `passwd -d` on every first call, and the flag depends
    // on that command succeeding.
    users.empty_user =
        user_exists(kEmptyPasswordUser) && run_process({"passwd", "-d", kEmptyPasswordUser}).ok();
    ::flock(lock, LOCK_UN);
    ::close(lock);
  });
  return users;
}

std::vector<std::pair<pid_t, pid_t>> process_table() {  // (pid, ppid)
  std::vector<std::pair<pid_t, pid_t>> table;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Only all-digit names under /proc are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text_file(entry.path() / "stat");
    // The command name in parentheses may itself contain ')', so the last ')' marks its end.
    // Example: "123 (sshd) S 45 ..." leaves "S 45 ...", giving state S and ppid 45.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    table.emplace_back(std::stoi(name), ppid);
  }
  return table;
}

std::string comm_of(pid_t pid) {
  std::string c = read_text_file("/proc/" + std::to_string(pid) + "/comm");
  while (!c.empty() && c.back() == '\n') c.pop_back();
  return c;
}

}  // namespace

bool process_alive(pid_t pid) {
  // kill with signal 0 only checks that the pid exists; a zombie still exists, so its stat state
  // 'Z' is checked as well.
  if (::kill(pid, 0) != 0) return false;
  std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

namespace {

// Depth-first walk over a single /proc snapshot: every process whose parent is already in the tree
// is added, so processes forked after the snapshot are not seen.
std::vector<pid_t> descendants(pid_t root) {
  auto table = process_table();
  std::vector<pid_t> out;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    pid_t p = frontier.back();
    frontier.pop_back();
    for (auto [pid, ppid] : table) {
      if (ppid == p) {
        out.push_back(pid);
        frontier.push_back(pid);
      }
    }
  }
  return out;
}

}  // namespace

SshdServer::SshdServer(SshdOptions options) : options_(std::move(options)), dir_("mk-sshd") {
  // Unprivileged test users must be able to read authorized_keys inside.
  ::chmod(dir_.path().c_str(), 0755);
  // Starts with no authorized keys; make_client_key and authorize_key append to this file.
  write_text_file(dir_ / "authorized_keys", "", 0644);
  ::mkdir((dir_ / "home").c_str(), 01777);
  ::chmod((dir_ / "home").c_str(), 01777);  // shared by the test users, like /tmp
  if (::access(kSshd, X_OK) != 0) {
    why_ = std::string(kSshd) + " is missing (install openssh-server)";
    return;
  }
  if (running_as_root()) {
    ::mkdir("/run/sshd", 0755);  // sshd's privilege-separation folder
    // Creates the test users before the first config is written, because write_config names them
    // in AllowUsers whenever it runs as root.
    test_users();
  }
  // A failed key leaves why_ set and the server not started, so running() is false.
  if (!make_host_key(options_.host_key)) return;
  start();
}

SshdServer::~SshdServer() {
  stop();
}

bool SshdServer::make_host_key(KeyType type) {
  // The counter gives each key a new name such as host_key_2_<type>, so replace_host_key never
  // overwrites the key in use.
  fs::path key = dir_ / ("host_key_" + std::to_string(++key_counter_) + "_" + key_type_name(type));
  // `-N ""` and `-C ""` give an unencrypted key with an empty comment, so sshd can load it without
  // a prompt.
  std::vector<std::string> argv{"ssh-keygen", "-q", "-t", key_type_name(type), "-N", "",
                                "-C",         "",   "-f", key.string()};
  if (type == KeyType::Rsa) argv.insert(argv.end(), {"-b", "2048"});
  auto r = run_process(argv);
  if (!r.ok()) {
    why_ = "ssh-keygen failed for the host key: " + r.err;
    return false;
  }
  host_key_ = key;
  return true;
}

void SshdServer::write_config() {
  std::ostringstream c;
  std::string allow = key_user();
  // Key logins are allowed only for the current user; the two test users are added only as root,
  // where test_users() created them.
  if (running_as_root()) allow += std::string(" ") + kPasswordUser + " " + kEmptyPasswordUser;
  c << "Port " << port_ << "\n"
    << "ListenAddress 127.0.0.1\n"
    << "HostKey " << host_key_.string() << "\n"
    << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
    << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
    << "AllowUsers " << allow << "\n"
    << "UsePAM no\n"
    << "StrictModes no\n"
    << "PubkeyAuthentication yes\n"
    << "PasswordAuthentication yes\n"
    << "PermitEmptyPasswords yes\n"
    << "KbdInteractiveAuthentication no\n"
    << "PermitRootLogin yes\n"
    << "AllowTcpForwarding yes\n"
    << "X11Forwarding no\n"
    << "PrintMotd no\n"
    << "PrintLastLog no\n"
    << "UseDNS no\n"
    << "MaxStartups 100:30:200\n"
    << "MaxSessions 100\n"
    << "LogLevel VERBOSE\n";
  if (options_.sftp) c << "Subsystem sftp internal-sftp\n";
  if (options_.client_alive_interval > 0) {
    c << "ClientAliveInterval " << options_.client_alive_interval << "\n";
  }
  // Sessions get a HOME of their own: the machine's dotfiles (a login shell's start-up scripts
  // and whatever they print) stay out of the tests' sessions. sshd takes only the first SetEnv
  // line, so HOME joins one the options give.
  std::string home = "HOME=" + (dir_ / "home").string();
  bool home_set = false;
  for (std::string line : options_.extra_config) {
    // Only the first SetEnv line of the options gets HOME added: "SetEnv FOO=1" becomes "SetEnv
    // FOO=1 HOME=<dir>/home"; with no SetEnv line, a separate one is appended at the end.
    if (!home_set && line.starts_with("SetEnv ")) {
      line += " " + home;
      home_set = true;
    }
    c << line << "\n";
  }
  if (!home_set) c << "SetEnv " << home << "\n";
  write_text_file(dir_ / "sshd_config", c.str(), 0644);
}

bool SshdServer::spawn_and_wait() {
  // O_APPEND keeps the log of earlier runs, so a restart adds to the same log().
  int log = ::open((dir_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, null_in, 0);
  posix_spawn_file_actions_adddup2(&fa, log, 1);
  posix_spawn_file_actions_adddup2(&fa, log, 2);
  std::string config = (dir_ / "sshd_config").string();
  // `-D` keeps sshd in the foreground so `pid` is the listener itself and can be reaped; `-e`
  // sends its log to stderr, which goes to sshd.log.
  const char* argv[] = {kSshd, "-D", "-e", "-f", config.c_str(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kSshd, &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(log);
  ::close(null_in);
  if (rc != 0) {
    why_ = "cannot start sshd";
    return false;
  }
  // Readiness: the port answers with an SSH banner, or sshd has exited.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // The log tail in why_ carries sshd's own error text, which start() searches for a port
      // conflict.
      why_ = "sshd exited at start: " + log_text_tail();
      return false;
    }
    if (answers_ssh(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  why_ = "sshd did not answer on port " + std::to_string(port_);
  return false;
}

std::string SshdServer::log_text_tail() const {
  std::string text = log();
  // Only the last 2000 characters, so why_ stays short when the log is long.
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

bool SshdServer::start() {
  // Another process may take the free port before sshd binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    write_config();
    if (spawn_and_wait()) {
      why_.clear();
      return true;
    }
    if (why_.find("Address already in use") == std::string::npos) return false;
  }
  return false;
}

bool SshdServer::restart() {
  // Keeps port_ rather than picking a new one, and rewrites the config so a new host_key_ takes
  // effect.
  if (running()) return true;
  write_config();
  if (!spawn_and_wait()) return false;
  why_.clear();
  return true;
}

bool SshdServer::replace_host_key(KeyType type) {
  stop();
  // If the new key cannot be made, the server stays stopped and why_ gives the ssh-keygen error.
  return make_host_key(type) && restart();
}

fs::path SshdServer::host_key_pub() const {
  return fs::path(host_key_.string() + ".pub");
}

std::string SshdServer::host_key_text() const {
  // Keeps the algorithm and base64 fields of the .pub line and drops any comment after them.
  return first_fields(read_text_file(host_key_pub()), 2);
}

std::string SshdServer::host_key_fingerprint() const {
  auto r = run_process({"ssh-keygen", "-lf", host_key_pub().string(), "-E", "sha256"});
  // The output starts with the bit count, e.g. "256 SHA256:abc ..."; the first two fields minus
  // the first field and its space give "SHA256:abc".
  return first_fields(r.out, 2).substr(first_fields(r.out, 1).size() + 1);
}

std::string SshdServer::host_key_type() const {
  auto r = run_process({"ssh-keygen", "-lf", host_key_pub().string()});
  std::string line = r.out.substr(0, r.out.find('\n'));
  std::string last = line.substr(line.find_last_of(' ') + 1);
  // Returns "" when the last word of the first line is not a parenthesized name of at least one
  // character.
  if (last.size() < 3 || last.front() != '(' || last.back() != ')') return {};
  return last.substr(1, last.size() - 2);
}

std::string SshdServer::key_user() const {
  const passwd* pw = ::getpwuid(::geteuid());
  // Empty when the effective uid has no passwd entry.
  return pw ? pw->pw_name : "";
}

std::string SshdServer::password_user() const {
  return test_users().password_user ? kPasswordUser : "";
}
std::string SshdServer::password() const {
  return test_users().password_user ? test_users().password : "";
}
std::string SshdServer::empty_password_user() const {
  return test_users().empty_user ? kEmptyPasswordUser : "";
}

ClientKey SshdServer::make_client_key(KeyType type, KeyFormat format, const std::string& passphrase,
                                      bool authorize) {
  auto key = generate_client_key(dir_.path(), type, format, passphrase);
  // A key that failed to generate (empty public path) is never authorized.
  if (authorize && !key.public_key.empty()) authorize_key(key.public_key);
  return key;
}

void SshdServer::authorize_key(const fs::path& public_key) {
  std::ofstream(dir_ / "authorized_keys", std::ios::app) << read_text_file(public_key);
}

std::string SshdServer::log() const {
  return read_text_file(dir_ / "sshd.log");
}

bool SshdServer::wait_log(const std::string& needle, int seconds) const {
  // Rereads the whole log every 50 ms, `seconds * 20` times in all; zero or negative seconds
  // return false without looking.
  for (int i = 0; i < seconds * 20; ++i) {
    if (log().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<pid_t> SshdServer::connection_pids() const {
  std::vector<pid_t> out;
  if (!running()) return out;
  for (auto [pid, ppid] : process_table()) {
    // Only direct children of the listener, one per connection; session processes deeper down are
    // not included.
    if (ppid == pid_) out.push_back(pid);
  }
  return out;
}

std::vector<pid_t> SshdServer::sshd_descendants() const {
  std::vector<pid_t> out;
  if (!running()) return out;
  for (pid_t p : descendants(pid_)) {
    // Filters the subtree by command name, so users' shells and other session processes are left
    // out.
    if (comm_of(p) == "sshd") out.push_back(p);
  }
  return out;
}

void SshdServer::pause() {
  if (!running()) return;
  ::kill(pid_, SIGSTOP);
  for (pid_t p : sshd_descendants()) ::kill(p, SIGSTOP);
}

void SshdServer::resume() {
  if (!running()) return;
  for (pid_t p : sshd_descendants()) ::kill(p, SIGCONT);
  ::kill(pid_, SIGCONT);
}

void SshdServer::stop() {
  if (!running()) return;
  // The subtree is recorded before any signal, because once the listener dies its descendants get
  // another parent and descendants() no longer finds them.
  auto below = descendants(pid_);
  for (pid_t p : below) {
    ::kill(p, SIGTERM);
    ::kill(p, SIGCONT);
  }
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);
  int status = 0;
  bool reaped = false;
  // Up to 100 tries of 20 ms (about 2 seconds) for the listener to exit, then SIGKILL and a
  // blocking reap.
  for (int i = 0; i < 100 && !reaped; ++i) {
    reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!reaped) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // Session processes are not our children: wait for them to go, then insist.
  for (int i = 0; i < 100; ++i) {
    bool any = false;
    for (pid_t p : below) any = any || process_alive(p);
    if (!any) break;
    // After about 50 rounds (1 second) the remaining session processes get SIGKILL; the loop then
    // waits up to another second for them to vanish.
    if (i == 50) {
      for (pid_t p : below) ::kill(p, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // running() reports false from here on, and restart() may start again on the same port.
  pid_ = -1;
}

}  // namespace mk::test
