#pragma once
// Small pieces of the SSH wire format (RFC 4251 section 5), shared by the key-file readers and
// the host-key texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mk::wire {

// Appends a big-endian uint32 / an SSH string (uint32 length + bytes).
void put_u32(std::string& out, std::uint32_t v);
void put_string(std::string& out, std::string_view s);

// Base64 body of a PEM block or PPK lines: white space dropped, then strict standard Base64.
std::optional<std::string> base64_decode_lines(std::string_view text);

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
