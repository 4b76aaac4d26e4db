/*
 * Tests serve_asset and content_type_for against tables of brotli-compressed entries built in the
 * test. Fixture stores each path and its compressed blob side by side in blobs, and build pairs
 * them with the sizes of the original texts. The tests check lookup by exact path, content types
 * by extension, plain-text 404 answers, and that an entry which fails to decode, or decodes to the
 * wrong size, throws PanicError.
 */
#include "platform/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "lib/panic.hpp"

namespace mk {
namespace {

std::string brotli(const std::string& data) {
  // MaxCompressedSize bounds the output for this input length. BrotliEncoderCompress then writes
  // the real length into size, and out is trimmed to it.
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

struct Fixture {
  std::vector<std::string> blobs;
  std::vector<EmbeddedAsset> table;
  void add(std::string path, const std::string& content) {
    blobs.push_back(std::move(path));
    blobs.push_back(brotli(content));
  }
  // originals must come in the same order as the add calls, since entry i pairs blobs 2i and 2i+1
  // with originals[i].size().
  std::span<const EmbeddedAsset> build(const std::vector<std::string>& originals) {
    table.clear();
    for (size_t i = 0; i < originals.size(); ++i)
      table.push_back({blobs[2 * i], blobs[2 * i + 1], originals[i].size()});
    return table;
  }
};

TEST(AssetServer, ServesDecompressedEntriesByExactPathWithTheirType) {
  const std::vector<std::string> files = {"<!doctype html><title>Mirelkovan</title>",
                                          "export const x = 1;\n", std::string(4000, 'z')};
  Fixture f;
  f.add("/index.html", files[0]);
  f.add("/assets/index-abc.js", files[1]);
  f.add("/assets/index-abc.css", files[2]);
  auto table = f.build(files);

  // Here an empty or bare-slash path serves index.html, a query and fragment are ignored, matching
  // is exact and case-sensitive, a dot-dot path finds nothing, and every miss answers a plain-text
  // Not Found.
  struct Case {
    const char* path;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"/", 200, "text/html", files[0]},
      {"", 200, "text/html", files[0]},
      {"/index.html", 200, "text/html", files[0]},
      {"/index.html?x=1#top", 200, "text/html", files[0]},
      {"/assets/index-abc.js", 200, "text/javascript", files[1]},
      {"/assets/index-abc.css", 200, "text/css", files[2]},
      {"/assets/index-ABC.js", 404, "text/plain", "Not Found"},
      {"/assets/", 404, "text/plain", "Not Found"},
      {"/../index.html", 404, "text/plain", "Not Found"},
      {"/missing.png", 404, "text/plain", "Not Found"},
  };
  for (const auto& c : cases) {
    AssetResponse r = serve_asset(table, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST(AssetServer, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},
      {"/a.js", "text/javascript"},
      {"/a.css", "text/css"},
      {"/a.png", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/f.ttf", "font/ttf"},
      {"/m.json", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/x.wasm", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  // The type follows the extension of the final path segment, so a dot in a directory name counts
  // for nothing; an unknown or absent extension gives application/octet-stream.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetServer, AnEntryThatDoesNotDecodeIsABrokenBuild) {
  // The recorded size 100 can never be matched because the blob is no brotli stream, so serving it
  // must throw PanicError rather than answer.
  const std::vector<EmbeddedAsset> table = {{"/index.html", "not brotli at all", 100}};
  EXPECT_THROW((void)serve_asset(table, "/"), PanicError);
  // A stream that decodes to a different size than recorded is just as broken.
  const std::string good = brotli("hello");
  const std::vector<EmbeddedAsset> wrong = {{"/index.html", good, 4}};
  EXPECT_THROW((void)serve_asset(wrong, "/"), PanicError);
}

}  // namespace
}  // namespace mk
