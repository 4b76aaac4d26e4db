#include "lib/json_utf8.hpp"

namespace mk {

namespace {

struct Scan {
  size_t length = 0;  // a complete sequence's length, or 0
  size_t bad = 0;     // bytes that form the invalid prefix (1 to 3); 0 when the input ends early
};

// Checks the sequence at s[0] (>= 0x80) by the ranges of the Unicode standard (table 3-7).
Scan scan(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1};
  }
  for (size_t k = 1; k < n; ++k) {
    if (k >= s.size()) return {0, 0};
    auto b = static_cast<unsigned char>(s[k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return {0, k};
  }
  return {n, 0};
}

}  // namespace

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty() || static_cast<unsigned char>(s[0]) < 0x80) return 0;
  return scan(s).length;
}

std::optional<std::string> utf8_error(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Scan r = scan(s.substr(i));
    if (r.length != 0) {
      i += r.length;
      continue;
    }
    if (r.bad == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(r.bad) + " bytes from index " +
           std::to_string(i);
  }
  return std::nullopt;
}

std::string utf8_decode(std::string_view s, InvalidBytes how) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      size_t end = i + 1;  // a run of ASCII goes over in one piece
      while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
      out.append(s.substr(i, end - i));
      i = end;
      continue;
    }
    Scan r = scan(s.substr(i));
    if (r.length != 0) {
      out.append(s.substr(i, r.length));
      i += r.length;
      continue;
    }
    size_t end = r.bad == 0 ? s.size() : i + r.bad;
    if (how == InvalidBytes::Replacement) {
      out.append("\xEF\xBF\xBD");
    } else {
      for (; i < end; ++i) {
        auto b = static_cast<unsigned char>(s[i]);  // >= 0x80: two bytes of UTF-8
        out.push_back(static_cast<char>(0xC0 | (b >> 6)));
        out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
    i = end;
  }
  return out;
}

}  // namespace mk
