#pragma once
// Answers a request for a path of the app's origin from the embedded asset table.
#include <span>
#include <string>
#include <string_view>

#include "platform/asset_table.hpp"

namespace mk {

// Sent with every page asset. Scripts and style sheets come only from the app's own scheme
// (no inline script, no eval); inline styles are allowed because React sets style attributes;
// fonts and images from the app or data: URLs; fetches only to the app itself; no frames,
// plugins, forms or base-URL changes. Model output and remote text are never markup, and this
// keeps any that slipped into the page from running.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

struct AssetResponse {
  int status = 200;  // 200, or 404 for a path that is not in the table
  std::string content_type;
  std::string body;  // decompressed bytes
};

// "/" serves "/index.html"; any other path must match an entry exactly. A query or fragment is
// ignored. An entry whose stream does not decode is a broken build: panics.
AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// Content type by file extension (html, js, css, png, svg, woff2, ttf, json, ico; anything else
// is application/octet-stream).
std::string_view content_type_for(std::string_view path);

}  // namespace mk
