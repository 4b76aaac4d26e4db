#include "lib/utf8_stream.hpp"

#include <algorithm>

#include "lib/json_utf8.hpp"

namespace mk {

namespace {

// Where a character cut by the end of `s` begins (s.size() when the end is not inside one).
size_t incomplete_tail(std::string_view s) {
  size_t from = s.size() >= 3 ? s.size() - 3 : 0;
  for (size_t p = s.size(); p-- > from;) {
    auto c = static_cast<unsigned char>(s[p]);
    if (c < 0x80) break;     // ASCII: nothing after it can be cut
    if (c < 0xC0) continue;  // a continuation byte: look further back
    // A lead byte: the end cuts it when its bytes so far are a well-formed beginning.
    std::string_view rest = s.substr(p);
    auto e = utf8_error(rest);
    if (e && e->starts_with("incomplete utf-8 byte sequence from index 0")) return p;
    break;
  }
  return s.size();
}

}  // namespace

std::string Utf8Stream::decode(std::string_view chunk) {
  std::string joined;
  std::string_view s = chunk;
  if (!tail_.empty()) {
    joined = tail_;
    joined.append(chunk);
    s = joined;
  }
  size_t cut = incomplete_tail(s);
  std::string out = utf8_decode(s.substr(0, cut), invalid_);
  tail_.assign(s.substr(cut));
  return out;
}

std::string Utf8Stream::finish() {
  std::string out =
      tail_.empty() || tail_rule_ == Tail::Drop ? std::string() : std::string("\xEF\xBF\xBD");
  tail_.clear();
  return out;
}

}  // namespace mk
