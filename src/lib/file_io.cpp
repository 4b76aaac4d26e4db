#include "lib/file_io.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/os_error.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

namespace {
// A NUL would cut the path short at the system call and name another file.
bool has_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}
Error nul_in_path() {
  return err("path contains a NUL byte");
}
}  // namespace

Status write_whole_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return nul_in_path();
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return err(os_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
      ::fchmod(fd.get(), 0600) != 0)
    return err(os_error_text(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (int e = fd.close()) return err(os_error_text(e));
  return {};
}

Result<std::string> read_whole_file(const std::string& path) {
  if (has_nul(path)) return nul_in_path();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace mk
