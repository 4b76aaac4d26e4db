/*
 * Resolves and creates the program's directories with POSIX calls. resolve_app_data_dir only
 * computes a path from the environment. create_private_dir makes that path and any missing
 * parents. safe_private_subdir creates one level and refuses any result it cannot accept, and
 * log_dir_for relies on it for its temporary fallback.
 */
#include "lib/app_paths.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <glib.h>

#include "lib/os_error.hpp"

namespace fs = std::filesystem;

namespace mk {

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// mkdir that treats an existing directory as success.
int make_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  int e = errno;
  struct stat st;
  // EEXIST alone is not enough, because a plain file with that name also fails mkdir with EEXIST.
  if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return e;
}

}  // namespace

std::optional<fs::path> resolve_app_data_dir() {
  auto base = absolute_env("XDG_DATA_HOME");
  if (!base) {
    auto home = absolute_env("HOME");
    if (!home) return std::nullopt;
    base = *home / ".local" / "share";
  }
  return *base / kAppIdentifier;
}

Status create_private_dir(const fs::path& dir) {
  // Walk up to the first existing ancestor, then create downwards.
  std::vector<fs::path> missing;
  fs::path p = dir.lexically_normal();
  if (!p.empty() && !p.has_filename()) p = p.parent_path();
  struct stat st;
  // Collects each missing level from the deepest up; any stat error other than ENOENT stops the
  // walk and is left for a later step to report. For /a/b/c with only /a present, missing holds
  // /a/b/c then /a/b, created in reverse.
  while (!p.empty() && ::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (int e = make_dir(*it)) return err(os_error_text(e));
  if (::stat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(os_error_text(ENOTDIR));
  // Only a directory this user owns is tightened; one owned by another user is accepted with its
  // mode unchanged.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return err(os_error_text(errno));
  return {};
}

std::optional<fs::path> safe_temp_subdir(std::string_view name) {
  return safe_private_subdir(g_get_tmp_dir(), name);
}

std::optional<fs::path> safe_private_subdir(const fs::path& parent, std::string_view name) {
  fs::path dir = parent / name;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
    return std::nullopt;
  return dir;
}

fs::path log_dir_for(const std::optional<fs::path>& app_data_dir) {
  if (app_data_dir) return *app_data_dir / "logs";
  return safe_temp_subdir("mirelkovan-logs").value_or(fs::path());
}

}  // namespace mk
