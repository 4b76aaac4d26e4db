#pragma once
// Structured log events written one line each to a daily UTC file by a background writer.
// Formatting happens on the emitting thread; the line goes to a bounded queue and is dropped when
// the queue is full, so emitting never waits for the disk.
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mk::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// One named field. A field named "message" is written alone; others as name=value. A debug field
// is written quoted with backslashes and quotes escaped.
struct Field {
  std::string name;
  std::string value;
  bool debug = false;
};
inline Field msg(std::string value) {
  return {"message", std::move(value), false};
}
inline Field display(std::string name, std::string value) {
  return {std::move(name), std::move(value), false};
}
inline Field debug(std::string name, std::string value) {
  return {std::move(name), std::move(value), true};
}

// Writes one event (INFO, WARN and ERROR only; DEBUG and TRACE are discarded). Before logging is
// initialised nothing is written.
void event(Level level, std::string_view target, std::initializer_list<Field> fields);
void event(Level level, std::string_view target, std::span<const Field> fields);

// Formats one line as written to the file: "2025-03-01T08:15:30.123456Z  INFO target: fields\n".
std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::initializer_list<Field> fields);
std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::span<const Field> fields);

// Sets up the log folder, cleanup thread, writer thread, the forwarding of GLib warnings and
// panic logging, then writes "logging initialized". `log_dir` empty means the application-data
// directory could not be resolved: "mirelkovan-logs" in the temporary folder is used (and when
// that folder is not private to this user, nothing is logged). A log file that cannot be opened
// ends the process (status 101). Only the first call installs a writer.
void init_logging(const std::filesystem::path& log_dir);

// Waits up to `limit` until every queued line has been written.
void flush(std::chrono::milliseconds limit);

class LogWriter;
// Routes events to `writer` (null: nowhere) and returns the writer it replaces. For tests, which
// run their own writer on a temporary folder.
std::shared_ptr<LogWriter> set_writer(std::shared_ptr<LogWriter> writer);

// The page's level word: exactly "error" is ERROR, exactly "warn" is WARN, anything else INFO.
Level frontend_level(std::string_view level);

}  // namespace mk::log

namespace mk {
// The "panic" event: ERROR, target mirelkovan_lib, location "file:line" (the file alone when
// `line` is 0), the panic text.
void log_panic(const std::string& message, const std::string& file, unsigned line);

// Body of the `log_frontend_error` command: one event, target mirelkovan_lib, message
// "frontend", then the page's message and `stack` (empty when absent).
void log_frontend_error(std::string_view level, const std::string& message,
                        const std::optional<std::string>& stack);
}  // namespace mk
