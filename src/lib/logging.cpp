/*
 * Builds each log line on the calling thread and hands it to a process-wide LogWriter held in an
 * atomic shared_ptr cell, so emitting never blocks on disk. init_logging resolves the folder,
 * prunes old files, opens and starts a writer, and publishes it only while the cell is empty. It
 * then hooks GLib's log writer and the terminate handler exactly once. Fatal paths rely on flush
 * to push the last lines out within a time limit.
 */
#include "lib/logging.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>

#include <glib.h>

#include "lib/app_paths.hpp"
#include "lib/log_cleanup.hpp"
#include "lib/log_writer.hpp"
#include "lib/os_error.hpp"
#include "lib/panic.hpp"

namespace fs = std::filesystem;

namespace mk::log {

namespace {

constexpr std::string_view kTarget = "mirelkovan_lib";

// The writer events go to. Set once by init_logging and never emptied; tests swap in their own.
// Never destroyed: runtime threads may still log while the process exits.
std::atomic<std::shared_ptr<LogWriter>>& writer_cell() {
  static auto* cell = new std::atomic<std::shared_ptr<LogWriter>>();
  return *cell;
}

const char* level_text(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      // The leading space pads four-letter names to the width of five-letter ones so targets line
      // up.
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only for a value outside the enumerators.
  return " INFO";
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point at) {
  // Flooring both ways keeps the fraction non-negative, also before the epoch: -0.5 s gives secs
  // -1 and fraction 500000.
  auto us = std::chrono::floor<std::chrono::microseconds>(at.time_since_epoch());
  auto secs = std::chrono::floor<std::chrono::seconds>(us);
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>((us - secs).count()));
  out += buf;
}

void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    // Only backslash and quote are escaped: a"b becomes "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// GLib warnings and errors (GTK and WebKit report through it) go to the log with their domain
// as the target; every record still takes GLib's default road as well.
GLogWriterOutput forward_glib(GLogLevelFlags flags, const GLogField* fields, gsize n,
                              gpointer data) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string domain = "glib";
    std::string message;
    for (gsize i = 0; i < n; ++i) {
      const auto* v = static_cast<const char*>(fields[i].value);
      if (!v) continue;
      // A negative length means a NUL-terminated value; otherwise the length counts bytes.
      std::string text = fields[i].length < 0
                             ? std::string(v)
                             : std::string(v, static_cast<size_t>(fields[i].length));
      if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
        domain = std::move(text);
      else if (std::strcmp(fields[i].key, "MESSAGE") == 0)
        message = std::move(text);
    }
    // CRITICAL is logged as ERROR as well; lower GLib levels are not forwarded at all.
    Level level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? Level::Error : Level::Warn;
    event(level, domain, {msg(std::move(message))});
  }
  // Handing every record on lets GLib print it and abort on fatal levels as it normally would.
  return g_log_writer_default(flags, fields, n, data);
}

std::terminate_handler g_previous_terminate = nullptr;

// An exception that escapes every handler ends the process; log it as a panic first.
void on_terminate() {
  static std::atomic<bool> busy{false};
  // A second terminate, from another thread or from inside the logging, skips straight to the
  // previous handler, so the panic is logged at most once.
  if (!busy.exchange(true)) {
    if (auto ep = std::current_exception()) {
      try {
        std::rethrow_exception(ep);
      } catch (const PanicError& e) {
        log_panic(e.message(), e.file(), e.line());
      } catch (const std::exception& e) {
        log_panic(e.what(), "terminate", 0);
      } catch (...) {
        log_panic("panic", "terminate", 0);
      }
    } else {
      log_panic("panic", "terminate", 0);
    }
    // The bound keeps a stuck writer from holding off the abort.
    flush(std::chrono::seconds(2));
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::span<const Field> fields) {
  std::string out;
  out.reserve(64 + target.size());
  append_timestamp(out, at);
  out += ' ';
  out += level_text(level);
  out += ' ';
  out += target;
  out += ": ";
  bool first = true;
  for (const Field& f : fields) {
    if (!first) out += ' ';
    first = false;
    // {msg("hi"), debug("k", "a")} becomes `hi k="a"`.
    if (f.name != "message") {
      out += f.name;
      out += '=';
    }
    if (f.debug)
      append_quoted(out, f.value);
    else
      out += f.value;
  }
  out += '\n';
  return out;
}

std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::initializer_list<Field> fields) {
  return format_line(at, level, target, std::span<const Field>(fields.begin(), fields.size()));
}

void event(Level level, std::string_view target, std::span<const Field> fields) {
  // Filtered before formatting, so discarded levels cost nothing.
  if (level == Level::Debug || level == Level::Trace) return;
  // The loaded copy keeps the writer alive even if set_writer replaces it meanwhile.
  auto writer = writer_cell().load();
  if (!writer) return;
  // A false result (queue full) is ignored: the line is lost.
  writer->try_push(format_line(std::chrono::system_clock::now(), level, target, fields));
}

void event(Level level, std::string_view target, std::initializer_list<Field> fields) {
  event(level, target, std::span<const Field>(fields.begin(), fields.size()));
}

std::shared_ptr<LogWriter> set_writer(std::shared_ptr<LogWriter> writer) {
  return writer_cell().exchange(std::move(writer));
}

void flush(std::chrono::milliseconds limit) {
  if (auto writer = writer_cell().load()) writer->flush(limit);
}

Level frontend_level(std::string_view level) {
  if (level == "error") return Level::Error;
  if (level == "warn") return Level::Warn;
  return Level::Info;
}

void init_logging(const fs::path& log_dir) {
  // An empty result from log_dir_for means the temporary folder is not private.
  fs::path dir = log_dir.empty() ? log_dir_for(std::nullopt) : log_dir;
  if (dir.empty()) {
    std::fprintf(stderr, "logging is off: the temporary log folder is not private to this user\n");
    return;
  }
  (void)create_private_dir(dir);
  cleanup_old_logs(dir);
  if (auto started = start_log_cleanup_thread(dir); !started)
    fatal_startup("failed to spawn thread: " + started.error());

  auto opened = LogWriter::open({.dir = dir});
  if (!opened) fatal_startup("initializing rolling file appender failed: " + opened.error());
  std::shared_ptr<LogWriter> writer = std::move(opened.value());
  try {
    writer->start();
  } catch (const std::system_error& e) {
    fatal_startup("failed to spawn thread: " + os_error_text(e.code().value()));
  }
  std::shared_ptr<LogWriter> none;
  // This succeeds only while the cell is empty; a later call's writer is released, and its
  // destructor writes what it queued and stops its thread.
  if (!writer_cell().compare_exchange_strong(none, writer)) writer.reset();  // an earlier one stays

  static std::once_flag hooks;
  // Installing on_terminate twice would make it its own previous handler and recurse.
  std::call_once(hooks, [] {
    g_log_set_writer_func(forward_glib, nullptr, nullptr);
    g_previous_terminate = std::set_terminate(on_terminate);
  });

  event(Level::Info, kTarget, {msg("logging initialized"), debug("log_dir", dir.string())});
}

}  // namespace mk::log

namespace mk {

void log_panic(const std::string& message, const std::string& file, unsigned line) {
  // ("boom", "a.cpp", 12) gives "a.cpp:12"; ("x", "terminate", 0) gives "terminate".
  std::string location = line == 0 ? file : file + ":" + std::to_string(line);
  log::event(log::Level::Error, log::kTarget,
             {log::msg("panic"), log::display("location", std::move(location)), log::msg(message)});
}

void log_frontend_error(std::string_view level, const std::string& message,
                        const std::optional<std::string>& stack) {
  // A level word such as "debug" maps to INFO, so the event is still written.
  log::event(log::frontend_level(level), log::kTarget,
             {log::msg("frontend"), log::msg(message), log::display("stack", stack.value_or(""))});
}

}  // namespace mk
