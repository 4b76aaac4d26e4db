#pragma once
// Small pieces of the SSH wire format (RFC 4251 section 5) and standard Base64 (RFC 4648),
// shared by the key-file readers and the host-key texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mk::wire {

// Standard alphabet; `pad` adds the trailing '=' characters.
std::string base64_encode(std::string_view bytes, bool pad = true);
// Standard alphabet, padding optional, ASCII white space skipped; nullopt on any other symbol.
std::optional<std::string> base64_decode(std::string_view text);

// Appends a big-endian uint32 / an SSH string (uint32 length + bytes).
void put_u32(std::string& out, std::uint32_t v);
void put_string(std::string& out, std::string_view s);

// Reads uint32 and SSH strings front to back; every read fails (nullopt) past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}
  std::optional<std::uint32_t> u32();
  std::optional<std::string_view> string();
  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace mk::wire
