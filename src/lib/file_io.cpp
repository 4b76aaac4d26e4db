/*
 * Implements whole-file writes through a temporary file renamed over the target, and bounded
 * whole-file reads. write_whole_file follows a symbolic link to its target and creates the
 * temporary beside it. It copies the old mode (and owner where allowed), writes through write_all,
 * flushes, renames, then flushes the folder. read_whole_file opens without blocking, checks type
 * and size on the open descriptor, then reads fixed chunks under the same limit, wiping its
 * buffers on request.
 */
#include "lib/file_io.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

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

// The file a write replaces: a symbolic link's target when it resolves, else `path` itself.
std::string write_target(const std::string& path) {
  struct stat st;
  // Only a link goes through realpath; a path that cannot be examined, is not a link, or is a
  // dangling link is used as given.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  // "notes.txt" lives in ".", "/notes.txt" in "/", and "a/b.txt" in "a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    // A zero return would otherwise loop forever without progress.
    if (n == 0) return err("write zero");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status write_whole_file(const std::string& path, std::string_view bytes, ReplacedMode mode) {
  if (has_nul(path)) return nul_in_path();
  const std::string target = write_target(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return err(os_error_text(EISDIR));
  if (exists && !S_ISREG(old.st_mode)) return err(std::string(kNotRegularFile));

  const std::string folder = folder_of(target);
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary sits in the target's folder, so the rename never crosses file systems; "/etc/x"
  // gives "/etc/.x.tmp-XXXXXX", whose six X's mkostemp replaces. The root case drops the folder to
  // avoid "//".
  std::string tmp = (folder == "/" ? "" : folder) + "/." + name + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));  // created 0600
  if (!fd) return err(os_error_text(errno));
  auto fail = [&](int e) {
    ::unlink(tmp.c_str());
    return Status(err(os_error_text(e)));
  };
  if (exists && mode == ReplacedMode::Keep) {
    // The 07777 mask keeps permission and set-id bits and drops the file-type bits of st_mode;
    // this happens before any byte is written.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);  // kept where the system allows it
      (void)::fchmod(fd.get(), old.st_mode & 07777);     // a change of owner clears set-id bits
    }
  }
  // The write's own error text is returned as is; only the temporary is removed.
  if (Status s = write_all(fd.get(), bytes); !s) {
    ::unlink(tmp.c_str());
    return s;
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  // A failing close stops the rename, so a file whose content may be incomplete never replaces the
  // old one.
  if (int e = fd.close()) return fail(e);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folder flush records the rename; its failure is ignored because the new content is already
  // in place.
  if (dir) (void)::fsync(dir.get());
  return {};
}

Result<std::string> read_whole_file(const std::string& path, const ReadRules& rules) {
  if (has_nul(path)) return nul_in_path();
  // Non-blocking, so opening a FIFO does not wait for a writer; the type is checked next.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return err(os_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string(rules.not_regular));
  // The size from fstat refuses an oversized file before any byte is read.
  if (static_cast<unsigned long long>(st.st_size) > rules.max_bytes)
    return err(std::string(rules.too_large));

  std::string out;
  // One allocation: a file that grows while it is read is cut off by the limit below.
  out.reserve(static_cast<size_t>(st.st_size) + 1);
  auto refuse = [&](std::string text) {
    if (rules.wipe) OPENSSL_cleanse(out.data(), out.size());
    return err(std::move(text));
  };
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      return refuse(os_error_text(e));
    }
    if (n == 0) break;
    // Checked before appending, so out never exceeds max_bytes even if the file grew after fstat:
    // with a 10-byte limit and 8 bytes held, a 4-byte read is refused.
    if (out.size() + static_cast<size_t>(n) > rules.max_bytes) {
      if (rules.wipe) OPENSSL_cleanse(buf, sizeof buf);
      return refuse(std::string(rules.too_large));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  // The stack buffer still holds the last chunk, so it is wiped on success too; out itself goes to
  // the caller.
  if (rules.wipe) OPENSSL_cleanse(buf, sizeof buf);
  return out;
}

}  // namespace mk
