#include "lib/panic.hpp"

#include <unistd.h>

#include <cstdio>

#include "lib/logging.hpp"

namespace mk {

void fatal_startup(const std::string& message, std::source_location loc) {
  log_panic(message, loc.file_name(), loc.line());
  // The writer drops what is still queued at exit: this line must reach the file first.
  log::flush(std::chrono::seconds(2));
  std::fprintf(stderr, "fatal: %s at %s:%u\n", message.c_str(), loc.file_name(), loc.line());
  _exit(101);
}

}  // namespace mk
