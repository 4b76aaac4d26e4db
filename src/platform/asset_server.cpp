/*
 * Serves the page's embedded files. serve_asset drops any query or fragment, maps the root to
 * "/index.html", looks for an entry with exactly that path by a linear scan of the table, and
 * decompresses its brotli stream into a buffer of the recorded size. The content type comes from
 * the extension of the path's last segment.
 */
#include "platform/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "lib/panic.hpp"

namespace mk {

namespace {

std::string decompress(const EmbeddedAsset& a) {
  // The buffer is exactly original_size bytes, so a stream that decodes to more fails, and the
  // size check below rejects one that decodes to less.
  std::string out(a.original_size, '\0');
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(a.compressed.size(),
                                    reinterpret_cast<const uint8_t*>(a.compressed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != a.original_size)
    panic("embedded asset " + std::string(a.path) + " does not decompress");
  return out;
}

std::string_view extension(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last segment counts: "/a.b/file" has no extension, and "x.tar.gz" gives "gz". The
  // match below is case-sensitive, so "HTML" falls to application/octet-stream.
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"json", "application/json"},
      {"ico", "image/x-icon"},
  }};
  const auto ext = extension(path);
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  // "/index.html?v=2#top" becomes "/index.html", and "?x" becomes empty, which the next line
  // serves as the index.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const EmbeddedAsset& a) { return a.path == path; });
  if (it == table.end()) return {404, "text/plain", "Not Found"};
  return {200, std::string(content_type_for(path)), decompress(*it)};
}

}  // namespace mk
