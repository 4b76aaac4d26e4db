#pragma once
// Broken invariants: `panic` throws a PanicError that carries its source location. Task and
// thread boundaries catch it, log the "panic" event and carry on (or end the process at start-up).
#include <source_location>
#include <stdexcept>
#include <string>

namespace mk {

class PanicError : public std::runtime_error {
 public:
  PanicError(std::string message, std::string file, unsigned line)
      : std::runtime_error(message), file_(std::move(file)), line_(line) {}
  std::string message() const { return what(); }
  const std::string& file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  std::string file_;
  unsigned line_;
};

[[noreturn]] inline void panic(std::string message,
                               std::source_location loc = std::source_location::current()) {
  throw PanicError(std::move(message), loc.file_name(), loc.line());
}

// A fatal error during start-up: logs the panic line (once logging runs), flushes the log for a
// bounded time, writes the report to standard error and exits with status 101.
[[noreturn]] void fatal_startup(const std::string& message,
                                std::source_location loc = std::source_location::current());

}  // namespace mk
