#pragma once
// UTF-8 well-formedness, as the JSON reader and the store's text columns need it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mk {

// The length (2 to 4) of the well-formed multi-byte sequence at the start of `s`, or 0.
size_t utf8_sequence_length(std::string_view s);

// Absent when `s` is valid UTF-8; otherwise the decoding error as
// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::optional<std::string> utf8_error(std::string_view s);

// What an ill-formed sequence (1 to 3 bytes) becomes in decoded text.
enum class InvalidBytes {
  Replacement,  // one U+FFFD for the sequence
  Latin1,       // each byte b as the character U+00bb (0x80..0xFF become U+0080..U+00FF)
};

// `s` with every ill-formed sequence replaced as `how` says; a sequence cut by the end of `s`
// counts as ill-formed.
std::string utf8_decode(std::string_view s, InvalidBytes how);

// `s` with every ill-formed sequence replaced by U+FFFD.
inline std::string utf8_lossy(std::string_view s) {
  return utf8_decode(s, InvalidBytes::Replacement);
}

}  // namespace mk
