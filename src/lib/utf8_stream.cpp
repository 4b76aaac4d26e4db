#include "lib/utf8_stream.hpp"

#include <cstdint>

namespace mk {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed prefix of a character starting at s[i] (0..4), and whether the
// sequence was cut short by the end of the input rather than by a bad byte.
struct Scan {
  size_t len;      // bytes of a complete character, or of the maximal subpart when bad
  bool complete;   // a whole well-formed character
  bool truncated;  // the input ended inside a character that could still complete
};

Scan scan(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return {1, true, false};
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false, false};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {k, false, true};
    uint8_t x = b(i + k);
    uint8_t l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (x < l || x > h) return {k, false, false};
  }
  return {need + 1, true, false};
}

// Decodes `s`; when `keep_tail` is set, a character cut by the end of `s` is not decoded and its
// start offset is returned in `tail_at` (else s.size()).
std::string decode(std::string_view s, bool keep_tail, size_t& tail_at) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  tail_at = s.size();
  while (i < s.size()) {
    // Fast path for runs of ASCII.
    size_t j = i;
    while (j < s.size() && static_cast<uint8_t>(s[j]) < 0x80) ++j;
    out.append(s.substr(i, j - i));
    i = j;
    if (i >= s.size()) break;
    Scan sc = scan(s, i);
    if (sc.complete) {
      out.append(s.substr(i, sc.len));
    } else if (sc.truncated && keep_tail) {
      tail_at = i;
      break;
    } else {
      out.append(kReplacement);
    }
    i += sc.len;
  }
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  size_t tail_at;
  return decode(bytes, false, tail_at);
}

std::string Utf8Stream::decode(std::string_view chunk) {
  std::string joined;
  std::string_view s = chunk;
  if (!tail_.empty()) {
    joined = tail_ + std::string(chunk);
    s = joined;
  }
  size_t tail_at;
  std::string out = mk::decode(s, true, tail_at);
  tail_.assign(s.substr(tail_at));
  return out;
}

std::string Utf8Stream::finish() {
  std::string out = tail_.empty() ? std::string() : std::string(kReplacement);
  tail_.clear();
  return out;
}

}  // namespace mk
