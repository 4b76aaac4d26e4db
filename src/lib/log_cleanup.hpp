#pragma once
// Deletes log files older than seven days from the log folder, at start and then daily.
#include <chrono>
#include <filesystem>

#include "lib/result.hpp"

namespace mk::log {

// One pass: deletes every regular file (links followed) whose name is valid UTF-8 and begins
// with "mirelkovan.log" and whose last-modified time is strictly before `now` minus 604,800 s.
// Every error is ignored, entry by entry.
void cleanup_old_logs(const std::filesystem::path& dir,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Starts the detached thread that runs a pass and then sleeps 24 hours, for ever.
// Fails with "{os error}" when the thread cannot be created.
Status start_log_cleanup_thread(std::filesystem::path dir);

}  // namespace mk::log
