#pragma once
// A response body as text, decoded by the charset its content type names.
#include <string>
#include <string_view>

namespace mk {

// The charset parameter of a content-type value, lower case and unquoted; empty when it names
// none.
std::string content_type_charset(std::string_view content_type);

// The body decoded to UTF-8: a byte-order mark decides (and is dropped); otherwise the charset of
// `content_type` when it is one of the web's usual encodings (UTF-8, UTF-16, windows-125x,
// ISO-8859-x, GB18030/GBK, Big5, Shift_JIS, EUC-JP, EUC-KR, KOI8), UTF-8 for any other.
// Malformed sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace mk
