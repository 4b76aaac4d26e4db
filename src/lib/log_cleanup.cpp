/*
 * Runs one sweep of the log folder, deleting entries whose names start with the log prefix and
 * whose modification time is more than seven days old. A detached thread repeats the sweep every
 * 24 hours. A failing system call only skips that entry, so one bad entry never stops the pass.
 */
#include "lib/log_cleanup.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <glib.h>

#include "lib/os_error.hpp"

namespace mk::log {

namespace {

constexpr std::string_view kPrefix = "mirelkovan.log";
// 604,800 s is 7 × 24 × 3600, seven days.
constexpr auto kMaxAge = std::chrono::seconds(604800);

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::chrono::system_clock::time_point mtime_of(const struct stat& st) {
  auto since =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

void cleanup_old_logs(const std::filesystem::path& dir, std::chrono::system_clock::time_point now) {
  // For example, with now at 1,000,000 s the cutoff is 395,200 s: a file modified at 395,199 s is
  // deleted, but one at exactly 395,200 s is kept.
  const auto cutoff = now - kMaxAge;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path path = dir / std::string(name);
    struct stat st;
    // stat follows links, so a link passes when its target is a regular file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    // The time comes from the entry itself: a link's own time, not its target's.
    if (::lstat(path.c_str(), &st) != 0) continue;
    // unlink removes the entry itself, not a link's target; a failure is ignored.
    if (mtime_of(st) < cutoff) ::unlink(path.c_str());
  }
}

Status start_log_cleanup_thread(std::filesystem::path dir) {
  try {
    std::thread([dir = std::move(dir)] {
      for (;;) {
        cleanup_old_logs(dir);
        std::this_thread::sleep_for(std::chrono::hours(24));
      }
    }).detach();
  } catch (const std::system_error& e) {
    return err(os_error_text(e.code().value()));
  }
  return {};
}

}  // namespace mk::log
