#include "lib/events.hpp"

#include <glib.h>

#include "lib/async_mutex.hpp"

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

asio::awaitable<void> EventSink::output_room(const std::string& name) {
  // The initiation copies the name before the waiter is published: the room may be freed on
  // another thread, and this coroutine's frame released, at once.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &name](auto handler) {
        std::string stream = name;
        when_output_room(stream, detail::resumer<>(std::move(handler)));
      },
      asio::use_awaitable);
}

}  // namespace mk
