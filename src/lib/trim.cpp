/*
 * Trims Unicode White_Space from both ends of UTF-8 text without copying: the front loop decodes
 * forward character by character, the back loop finds each last character's start and decodes it,
 * and both stop at the first non-space.
 */
#include "lib/trim.hpp"

#include <cstdint>

namespace mk {

namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the character at s[i] (valid UTF-8 assumed; a stray byte counts as itself).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  uint32_t c = b(i);
  // An ASCII byte, or any byte that is the last in the text, stands for itself, so decoding never
  // reads past the end.
  if (c < 0x80 || i + 1 >= s.size()) {
    len = 1;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
    len = 3;
    return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  len = 1;
  return c;
}

// Start of the character that ends just before s[end].
size_t char_start(std::string_view s, size_t end) {
  // Steps back over at most three continuation bytes before stopping.
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 1;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = char_start(s, end);
    size_t len = 1;
    // Bytes that do not decode as exactly one character ending at `end` (start + len != end) stop
    // the trim, as a non-space would.
    if (start < begin || !is_white_space(decode_at(s, start, len)) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace mk
