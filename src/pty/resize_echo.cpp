/*
 * Walks a cursor over the expected characters; when any required character is missing, the text
 * comes back whole.
 */
#include "pty/resize_echo.hpp"

namespace mk {

std::string_view strip_resize_echo(std::string_view text) {
  size_t i = 0;
  auto take = [&](char c) {
    if (i < text.size() && text[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  take('\r');
  if (!take('\n') || !take('%')) return text;
  // Zero or more tabs and spaces, in any mix.
  while (take('\t') || take(' ')) {
  }
  take('\r');
  if (!take('\n')) return text;
  return text.substr(i);
}

}  // namespace mk
