#pragma once
// Decodes a UTF-8 byte stream that arrives in chunks, lossily (U+FFFD for ill-formed bytes, as
// utf8_lossy in json_utf8.hpp does): a character cut at the end of one chunk is kept and
// completed by the next chunk instead of being replaced; what is still incomplete when the
// stream ends becomes U+FFFD.
#include <string>
#include <string_view>

namespace mk {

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
