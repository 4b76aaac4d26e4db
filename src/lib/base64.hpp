#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/'). The decoder is strict: canonical
// "=" padding, no white space, and zero unused bits in the last symbol.
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// Encodes bytes with "=" padding to a multiple of four symbols.
std::string base64_encode(std::string_view bytes);
// Encodes bytes without trailing "=" (as in "SHA256:..." fingerprints).
std::string base64_encode_unpadded(std::string_view bytes);

// Decodes padded Base64 to bytes. Failure texts:
//   "Invalid symbol {byte}, offset {pos}."       a byte outside the alphabet, or misplaced "="
//   "Invalid input length: {n}"                  one symbol left over in the last group
//   "Invalid last symbol {byte}, offset {pos}."  non-zero unused bits in the last symbol
//   "Invalid padding"                            missing or excess "="
Result<std::string> base64_decode(std::string_view text);

}  // namespace mk
