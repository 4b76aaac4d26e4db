#include "lib/os_error.hpp"

#include <string.h>

namespace mk {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace mk
