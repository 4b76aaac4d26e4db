#pragma once
// The two texts every AI command shares: the endpoint URL made from the user's base URL, and the
// error text for an unsuccessful HTTP status.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// Trims white space, strips every trailing "/", then keeps a URL ending in "/chat/completions",
// appends "/chat/completions" to one ending in "/v1" and "/v1/chat/completions" to any other
// (exact, case-sensitive comparisons). "base_url is empty" when nothing is left after trimming.
Result<std::string> chat_completions_url(std::string_view base_url);

// "HTTP {status}: {body}", the body cut to its first 2000 bytes (at the last character boundary
// at or before that point, so the text stays valid UTF-8).
std::string status_error_text(uint16_t status, std::string_view body);

}  // namespace mk
