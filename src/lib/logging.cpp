// Placeholder until the log writer lands: events go nowhere.
#include "lib/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "lib/panic.hpp"

namespace mk::log {
void event(Level, std::string_view, std::initializer_list<Field>) {}
std::string format_line(std::chrono::system_clock::time_point, Level, std::string_view,
                        std::initializer_list<Field>) {
  return {};
}
void init_logging(const std::filesystem::path&) {}
void flush(std::chrono::milliseconds) {}
}  // namespace mk::log

namespace mk {
void log_panic(const std::string&, const std::string&, unsigned) {}
void fatal_startup(const std::string& message, std::source_location loc) {
  log_panic(message, loc.file_name(), loc.line());
  std::fprintf(stderr, "fatal: %s at %s:%u\n", message.c_str(), loc.file_name(), loc.line());
  _exit(101);
}
}  // namespace mk
