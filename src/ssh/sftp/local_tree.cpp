/*
 * Local filesystem helpers for transfers, built on POSIX calls, whose errors carry the system's
 * text. walk_local_dir recursively collects the folders and files of an upload into one LocalWalk.
 * The open, create and mkdir helpers prepare the local ends of transfers, with no_follow refusing
 * a symbolic link at the final path, and read_some feeds file data in bounded reads.
 */
#include "ssh/sftp/local_tree.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/json_utf8.hpp"
#include "lib/os_error.hpp"

namespace mk {

Status walk_local_dir(const std::string& local_dir, const std::string& remote_dir, LocalWalk& out) {
  DIR* d = ::opendir(local_dir.c_str());
  if (!d) return err(os_error_text(errno));
  // The guard closes the directory on every return, including error returns from the recursion.
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, &::closedir);
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell the two
    // apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) return err(os_error_text(errno));
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (utf8_error(name)) return err("Invalid filename");
    std::string remote = remote_dir.empty() ? name : remote_dir + "/" + name;
    std::string local = local_dir + "/" + name;
    bool dir = false;
    if (e->d_type == DT_DIR) {
      dir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(local.c_str(), &st) != 0) return err(os_error_text(errno));
      dir = S_ISDIR(st.st_mode);
    }
    if (dir) {
      out.remote_dirs.push_back(remote);
      // The subfolder is walked right after its path is recorded, so parents always precede their
      // contents in remote_dirs.
      if (Status s = walk_local_dir(local, remote, out); !s) return s;
    } else {
      out.files.emplace_back(std::move(local), std::move(remote));
    }
  }
  return Status{};
}

std::string remote_child(const std::string& dir, const std::string& name, bool dot_is_here) {
  if (dir.empty() || (dot_is_here && dir == ".")) return name;
  // Trailing slashes are trimmed before joining. For example, "/home/u/" plus "a" gives
  // "/home/u/a", and "/" leaves nothing, giving "/a".
  size_t end = dir.find_last_not_of('/');
  return (end == std::string::npos ? std::string() : dir.substr(0, end + 1)) + "/" + name;
}

bool safe_entry_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Result<UniqueFd> open_local_read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  // The descriptor is wrapped before fstat, so the error returns below still go through UniqueFd.
  UniqueFd f(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
  // Opening a directory read-only succeeds, so a directory is refused here with EISDIR text.
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  return f;
}

Result<uint64_t> local_file_size(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so the size is that of the link's target.
  if (::stat(path.c_str(), &st) != 0) return err(os_error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

Result<UniqueFd> create_local_file(const std::string& path, bool no_follow) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; earlier
  // components are still followed.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return err(os_error_text(errno));
  return UniqueFd(fd);
}

Status make_local_dirs(const std::string& path, bool no_follow) {
  if (no_follow) {
    struct stat st;
    // Only the final path component is checked. An existing folder succeeds, a link gives ELOOP
    // text, and any other file gives EEXIST text.
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Status{};
      return err(os_error_text(S_ISLNK(st.st_mode) ? ELOOP : EEXIST));
    }
  }
  std::error_code ec;
  // Folders that already exist are not an error for create_directories.
  std::filesystem::create_directories(path, ec);
  if (ec) return err(os_error_text(ec.value()));
  return Status{};
}

Status read_some(int fd, std::string& buf, size_t max) {
  buf.resize(max);
  for (;;) {
    // One read per call, so fewer than max bytes may come back. Zero bytes leaves buf empty, which
    // marks the end.
    ssize_t n = ::read(fd, buf.data(), max);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      buf.clear();
      return err(os_error_text(errno));
    }
    buf.resize(static_cast<size_t>(n));
    return Status{};
  }
}

}  // namespace mk
