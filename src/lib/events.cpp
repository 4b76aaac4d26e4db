#include "lib/events.hpp"

#include <glib.h>

namespace mk {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  const char* end = nullptr;
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), &end)) return false;
  const char* p = name.data();
  const char* stop = name.data() + name.size();
  while (p < stop) {
    gunichar c = g_utf8_get_char(p);
    if (!(g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

}  // namespace mk
