#pragma once
// Structured log events written one line each to a daily UTC file by a background writer.
// Formatting happens on the emitting thread; the line goes to a bounded queue and is dropped when
// the queue is full, so emitting never waits for the disk.
#include <chrono>
#include <filesystem>
#include <initializer_list>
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
inline Field msg(std::string value) { return {"message", std::move(value), false}; }
inline Field display(std::string name, std::string value) {
  return {std::move(name), std::move(value), false};
}
inline Field debug(std::string name, std::string value) {
  return {std::move(name), std::move(value), true};
}

// Writes one event (INFO, WARN and ERROR only; DEBUG and TRACE are discarded). Before logging is
// initialised nothing is written.
void event(Level level, std::string_view target, std::initializer_list<Field> fields);

// Formats one line as written to the file (timestamp, level, target, fields, line feed).
std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::initializer_list<Field> fields);

// Sets up the log folder, cleanup thread, writer thread and panic logging (see logging.cpp).
// `log_dir` empty means the application-data directory could not be resolved.
void init_logging(const std::filesystem::path& log_dir);

// Waits up to `limit` until every queued line has been written.
void flush(std::chrono::milliseconds limit);

}  // namespace mk::log

namespace mk {
// The "panic" event: ERROR, target mirelkovan_lib, location "file:line", the panic text.
void log_panic(const std::string& message, const std::string& file, unsigned line);
}  // namespace mk
