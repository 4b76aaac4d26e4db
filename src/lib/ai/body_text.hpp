#pragma once
// A response body as text, decoded by the charset its content type names.
#include <string>
#include <string_view>

namespace mk {

// The charset parameter of a content-type value, lower case and unquoted; empty when it names
// none.
std::string content_type_charset(std::string_view content_type);

// The body decoded to UTF-8: a byte-order mark decides (and is dropped); otherwise the charset of
// `content_type`, UTF-8 when it names none or one this system does not know. Malformed sequences
// become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace mk
