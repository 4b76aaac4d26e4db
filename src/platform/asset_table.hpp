#pragma once
// The page's files, embedded in the executable at build time (tools/embed_assets.cpp): each entry
// is the request path and the file as one brotli stream.
#include <cstddef>
#include <span>
#include <string_view>

namespace mk {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html", "/assets/index-abc.js", ...
  std::string_view compressed;  // brotli stream (RFC 7932)
  size_t original_size;
};

// The table generated from the built page (sorted by path).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace mk
