#pragma once
// Lossy UTF-8 decoding: every maximal ill-formed subsequence becomes one U+FFFD (the Unicode
// Standard's "substitution of maximal subparts").
//
// Utf8Stream decodes a byte stream that arrives in chunks: a character cut at the end of one
// chunk is kept and completed by the next chunk instead of being replaced; what is still
// incomplete when the stream ends becomes U+FFFD.
#include <string>
#include <string_view>

namespace mk {

// The whole text at once.
std::string utf8_lossy(std::string_view bytes);

class Utf8Stream {
 public:
  // The text of everything up to the last complete character of `chunk` (with the bytes kept
  // from the previous chunk in front).
  std::string decode(std::string_view chunk);
  // The kept bytes as U+FFFD (empty when nothing is kept); the stream starts over.
  std::string finish();

 private:
  std::string tail_;  // at most 3 bytes of a character not yet complete
};

}  // namespace mk
