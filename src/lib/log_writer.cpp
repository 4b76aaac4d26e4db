/*
 * Appends log lines to one file per UTC day, named prefix.YYYY-MM-DD, from a background thread fed
 * by a bounded queue. try_push drops a line when the queue is full. The thread launched by start
 * swaps out the whole queue under the mutex, writes it without the lock, then advances written_
 * and wakes flush. flush waits until every line queued before the call is written or the limit
 * passes. write_batch checks the UTC day before each line, so a batch spanning midnight is split
 * across two files.
 */
#include "lib/log_writer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "lib/app_paths.hpp"
#include "lib/file_io.hpp"
#include "lib/os_error.hpp"

namespace fs = std::filesystem;

namespace mk::log {

namespace {

constexpr const char* kPrefix = "mirelkovan.log";

std::string utc_day(std::chrono::system_clock::time_point at) {
  auto secs = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

int open_append(const fs::path& path) {
  // O_NOFOLLOW refuses a symbolic link as the file itself. The 0600 mode applies only when the
  // file is created, so fchmod also narrows an existing file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

// Opens the day's file; on failure creates the folder and tries once more.
Result<UniqueFd> open_day_file(const fs::path& dir, const std::string& day) {
  fs::path path = dir / (std::string(kPrefix) + "." + day);
  UniqueFd fd(open_append(path));
  if (fd) return fd;
  if (auto made = create_private_dir(dir); !made)
    return err("failed to create log directory: " + made.error());
  fd.reset(open_append(path));
  if (!fd) return err("failed to create initial log file: " + os_error_text(errno));
  return fd;
}

}  // namespace

std::string file_name_for(std::chrono::system_clock::time_point at) {
  return std::string(kPrefix) + "." + utc_day(at);
}

Result<std::unique_ptr<LogWriter>> LogWriter::open(Options options) {
  std::string day = utc_day(options.clock());
  auto fd = open_day_file(options.dir, day);
  if (!fd) return failure_of(fd);
  return std::unique_ptr<LogWriter>(
      new LogWriter(std::move(options), std::move(fd.value()), std::move(day)));
}

LogWriter::LogWriter(Options options, UniqueFd file, std::string day)
    : options_(std::move(options)), file_(std::move(file)), day_(std::move(day)) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mu_);
    // stop_ is set under the mutex so run cannot miss it between its check and its wait. run
    // returns only once the queue is empty, so lines still queued are written before the join.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LogWriter::start() {
  thread_ = std::thread([this] { run(); });
}

bool LogWriter::try_push(std::string line) {
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= options_.capacity) return false;
    queue_.push_back(std::move(line));
    ++queued_;
  }
  wake_.notify_one();
  return true;
}

bool LogWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // queued_ counts lines ever accepted and written_ lines ever handed to write_batch. For example,
  // with queued_ 10 and written_ 7, flush waits for a batch that brings written_ to 10.
  uint64_t target = queued_;
  return written_cv_.wait_for(lock, limit, [&] { return written_ >= target; });
}

void LogWriter::run() {
  std::deque<std::string> batch;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      batch.swap(queue_);
    }
    // The count is taken before clear; it counts lines whose write failed too.
    size_t n = batch.size();
    write_batch(batch);
    batch.clear();
    {
      std::lock_guard lock(mu_);
      written_ += n;
    }
    written_cv_.notify_all();
  }
}

void LogWriter::write_batch(std::deque<std::string>& batch) {
  std::string pending;
  for (auto& line : batch) {
    std::string day = utc_day(options_.clock());
    if (day != day_) {
      (void)write_all(file_.get(), pending);  // a failed write loses the lines; logging goes on
      pending.clear();
      // One attempt per new day; when it fails the lines keep going to the old file.
      day_ = day;
      auto fd = open_day_file(options_.dir, day);
      if (fd)
        file_ = std::move(fd.value());
      else
        std::fprintf(stderr, "Couldn't create writer for logs: %s\n", fd.error().c_str());
    }
    // Lines are written exactly as given; no newline is added.
    pending += line;
  }
  (void)write_all(file_.get(), pending);
}

}  // namespace mk::log
