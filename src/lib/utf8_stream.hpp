#pragma once
// Decodes a UTF-8 byte stream that arrives in chunks, lossily (ill-formed bytes replaced as
// utf8_decode in json_utf8.hpp does): a character cut at the end of one chunk is kept and
// completed by the next chunk instead of being replaced.
#include <string>
#include <string_view>

#include "lib/json_utf8.hpp"

namespace mk {

class Utf8Stream {
 public:
  // What is still incomplete when the stream ends.
  enum class Tail { Replace, Drop };

  explicit Utf8Stream(InvalidBytes invalid = InvalidBytes::Replacement, Tail tail = Tail::Replace)
      : invalid_(invalid), tail_rule_(tail) {}

  // The text of everything up to the last complete character of `chunk` (with the bytes kept
  // from the previous chunk in front).
  std::string decode(std::string_view chunk);
  // The kept bytes as U+FFFD, or nothing when they are dropped (empty when nothing is kept);
  // the stream starts over.
  std::string finish();

 private:
  InvalidBytes invalid_;
  Tail tail_rule_;
  std::string tail_;  // at most 3 bytes of a character not yet complete
};

}  // namespace mk
