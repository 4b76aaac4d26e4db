#pragma once
// The log file writer: a bounded queue of formatted lines and one thread that appends them to
// the file of the current UTC day ("mirelkovan.log.YYYY-MM-DD"). The day is taken when a line
// is written, so the first line written at or after 00:00 UTC opens the next day's file.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace mk::log {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// "mirelkovan.log.YYYY-MM-DD" for the UTC day of `at`.
std::string file_name_for(std::chrono::system_clock::time_point at);

class LogWriter {
 public:
  struct Options {
    std::filesystem::path dir;
    size_t capacity = 128000;
    Clock clock = [] { return std::chrono::system_clock::now(); };
  };

  // Opens (or creates, mode 0600) today's file for appending, creating the folder once if the
  // first attempt fails. Errors: "failed to create log directory: {os error}" or
  // "failed to create initial log file: {os error}".
  static Result<std::unique_ptr<LogWriter>> open(Options options);

  // Writes what is still queued, then stops the thread.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Starts the writer thread; lines queue up until then. Throws std::system_error when the
  // thread cannot be created.
  void start();

  // Queues one line without waiting. False when the queue is full: the line is dropped.
  bool try_push(std::string line);

  // Waits up to `limit` until every line queued before the call has been written.
  bool flush(std::chrono::milliseconds limit);

  const std::filesystem::path& dir() const { return options_.dir; }

 private:
  LogWriter(Options options, UniqueFd file, std::string day);
  void run();
  void write_batch(std::deque<std::string>& batch);

  Options options_;
  // Touched only by the writer thread once it runs.
  UniqueFd file_;
  std::string day_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  std::deque<std::string> queue_;
  uint64_t queued_ = 0;   // lines accepted so far
  uint64_t written_ = 0;  // lines handed to the file so far
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mk::log
