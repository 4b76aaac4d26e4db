#include "pty/pty_spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "pty/pidfd.hpp"

#include <array>
#include <atomic>

#include "lib/os_error.hpp"

namespace mk {

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

Error last_error() {
  return err(os_error_text(errno));
}

int system_close_range(unsigned int first, unsigned int last, int flags) {
  return ::close_range(first, last, flags);
}

std::atomic<CloseRangeCall> close_range_call{&system_close_range};

// The child's fallback where close_range fails (kernels before 5.11): closes every descriptor
// from 3 up but `keep`, one by one. Only system calls, as between fork and exec: the numbers come
// from /proc/self/fd (read in pieces; closing an entry already read does not disturb the
// listing), or without /proc every number below `limit`.
void close_each_from_3(int keep, int limit) {
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    for (int fd = 3; fd < limit; ++fd) {
      if (fd != keep) ::close(fd);
    }
    return;
  }
  alignas(dirent64) char buf[4096];
  for (;;) {
    ssize_t n = ::getdents64(dir, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      at += entry->d_reclen;
      int fd = 0;
      const char* c = entry->d_name;
      if (*c < '0' || *c > '9') continue;  // "." and ".."
      for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
      if (fd >= 3 && fd != keep && fd != dir) ::close(fd);
    }
  }
  ::close(dir);
}

// The child between fork and exec: only async-signal-safe calls. A failing step sends its errno
// through `report` (close-on-exec: it closes by itself when the exec succeeds).
[[noreturn]] void become_program(int terminal, int report, int fd_limit, const char* program,
                                 char* const* argv, char* const* envp, const char* folder) {
  int step_errno = 0;
  if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) < 0) {
    step_errno = errno;
  } else {
    for (int fd = 0; fd < 3 && step_errno == 0; ++fd) {
      if (::dup2(terminal, fd) < 0) step_errno = errno;
    }
  }
  if (step_errno == 0) {
    // Whatever this process holds beyond 0 to 2 closes at the exec, close-on-exec or not.
    if (close_range_call.load()(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      close_each_from_3(report, fd_limit);  // `report` is close-on-exec itself
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // some refuse: fine
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (folder != nullptr && ::chdir(folder) < 0) step_errno = errno;
  }
  if (step_errno == 0) {
    ::execve(program, argv, envp);
    step_errno = errno;
  }
  (void)!::write(report, &step_errno, sizeof step_errno);
  ::_exit(127);
}

}  // namespace

void set_close_range_for_tests(CloseRangeCall call) {
  close_range_call = call ? call : &system_close_range;
}

Result<PtyPair> open_pty_pair(uint16_t cols, uint16_t rows) {
  PtyPair p;
  p.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!p.master) return last_error();
  if (::grantpt(p.master.get()) != 0 || ::unlockpt(p.master.get()) != 0) return last_error();
  std::array<char, 128> name{};
  if (int e = ::ptsname_r(p.master.get(), name.data(), name.size()); e != 0) {
    return err(os_error_text(e));
  }
  p.terminal = UniqueFd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!p.terminal) return last_error();

  struct termios t {};
  if (::tcgetattr(p.terminal.get(), &t) != 0) return last_error();
  t.c_iflag |= IUTF8;  // erase removes a whole character, not its last byte
  if (::tcsetattr(p.terminal.get(), TCSANOW, &t) != 0) return last_error();

  struct winsize ws {};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(p.master.get(), TIOCSWINSZ, &ws) != 0) return last_error();
  return p;
}

Result<StartedChild> start_in_pty(PtyPair& pair, const ProgramStart& start) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv = c_strings(start.argv);
  std::vector<char*> envp = c_strings(start.env);
  const char* folder = start.folder ? start.folder->c_str() : nullptr;
  rlimit files{};
  int fd_limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < (1u << 20)
                     ? static_cast<int>(files.rlim_cur)
                     : (1 << 20);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return last_error();
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);

  StartedChild child;
  child.pid = ::fork();
  if (child.pid < 0) return last_error();
  if (child.pid == 0) {
    become_program(pair.terminal.get(), report_write.get(), fd_limit, start.program.c_str(),
                   argv.data(), envp.data(), folder);
  }
  report_write.reset();
  pair.terminal.reset();
  // Nobody else waits for our children, so the pid still names this child here.
  child.pidfd = UniqueFd(::pidfd_open(child.pid, 0));
  int open_errno = child.pidfd ? 0 : errno;

  int step_errno = 0;
  ssize_t n = 0;
  do {
    n = ::read(report_read.get(), &step_errno, sizeof step_errno);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof step_errno || open_errno != 0) {
    if (open_errno != 0) ::kill(child.pid, SIGKILL);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return err(os_error_text(open_errno != 0 ? open_errno : step_errno));
  }
  return child;
}

}  // namespace mk
