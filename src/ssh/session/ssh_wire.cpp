/*
 * Encodes and decodes SSH wire primitives: big-endian uint32 values, length-prefixed strings, and
 * the Base64 text of key files.
 */
#include "ssh/session/ssh_wire.hpp"

#include "lib/base64.hpp"

namespace mk::wire {

std::optional<std::string> base64_decode_lines(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    // Only space, tab, CR and LF are dropped, so line breaks in a PEM or PPK body do not reach the
    // decoder.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  }
  auto bytes = base64_decode(compact);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24 & 0xff);
  out += static_cast<char>(v >> 16 & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
  out += static_cast<char>(v & 0xff);
}

void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

std::optional<std::uint32_t> Reader::u32() {
  if (rest_.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  // Bytes 00 00 01 02 give 0x102, that is 258.
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(rest_[i]);
  rest_.remove_prefix(4);
  return v;
}

std::optional<std::string_view> Reader::string() {
  auto len = u32();
  // The length is checked against what remains after it. When the check fails, the four length
  // bytes have already been consumed.
  if (!len || *len > rest_.size()) return std::nullopt;
  auto s = rest_.substr(0, *len);
  rest_.remove_prefix(*len);
  return s;
}

}  // namespace mk::wire
