#include "lib/base64.hpp"

#include <array>
#include <cstdint>

namespace mk {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<uint8_t, 256> kTable = make_table();

std::string encode(std::string_view bytes, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  size_t left = bytes.size() - i;
  if (left == 0) return out;
  uint32_t n = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
  out += kAlphabet[n >> 18 & 63];
  out += kAlphabet[n >> 12 & 63];
  if (left == 2) out += kAlphabet[n >> 6 & 63];
  if (pad) out.append(3 - left, kPad);
  return out;
}

Error invalid_symbol(size_t offset, char byte) {
  return err("Invalid symbol " + std::to_string(static_cast<uint8_t>(byte)) + ", offset " +
             std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, true);
}
std::string base64_encode_unpadded(std::string_view bytes) {
  return encode(bytes, false);
}

Result<std::string> base64_decode(std::string_view text) {
  const size_t n = text.size();
  const size_t rem = n % 4;
  // A single stray byte at the end (a trailing line feed, say) is reported as that symbol
  // before anything else is looked at.
  if (rem == 1 && text[n - 1] != kPad && kTable[static_cast<uint8_t>(text[n - 1])] == kInvalid)
    return invalid_symbol(n - 1, text[n - 1]);

  // Every complete group but the last decodes without padding; the last group (up to four
  // symbols) may carry it and is checked on its own.
  size_t body = n - rem;
  if (rem == 0 && body >= 4) body -= 4;

  std::string out;
  out.reserve(n / 4 * 3);
  for (size_t i = 0; i < body; i += 4) {
    uint32_t acc = 0;
    for (size_t k = 0; k < 4; ++k) {
      uint8_t v = kTable[static_cast<uint8_t>(text[i + k])];
      if (v == kInvalid) return invalid_symbol(i + k, text[i + k]);
      acc = acc << 6 | v;
    }
    out += static_cast<char>(acc >> 16);
    out += static_cast<char>(acc >> 8 & 0xFF);
    out += static_cast<char>(acc & 0xFF);
  }

  uint8_t morsels[4] = {0, 0, 0, 0};
  size_t count = 0;
  size_t pads = 0;
  size_t first_pad = 0;
  char last_symbol = 0;
  for (size_t k = 0; body + k < n; ++k) {
    char b = text[body + k];
    if (b == kPad) {
      // Padding can only follow two or three symbols of the group.
      if (k < 2) return invalid_symbol(body + k, b);
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    if (pads > 0) return invalid_symbol(body + first_pad, kPad);
    uint8_t v = kTable[static_cast<uint8_t>(b)];
    if (v == kInvalid) return invalid_symbol(body + k, b);
    last_symbol = b;
    morsels[count++] = v;
  }
  if (n > 0 && count < 2) return err("Invalid input length: " + std::to_string(body + count));
  if ((pads + count) % 4 != 0) return err("Invalid padding");

  const size_t tail_bytes = count * 6 / 8;
  uint32_t acc = uint32_t(morsels[0]) << 26 | uint32_t(morsels[1]) << 20 |
                 uint32_t(morsels[2]) << 14 | uint32_t(morsels[3]) << 8;
  // Bits of the last symbol that fall outside the decoded bytes must be zero.
  uint32_t unused = tail_bytes == 0 ? ~0u : ~0u >> (tail_bytes * 8);
  if (acc & unused)
    return err("Invalid last symbol " + std::to_string(static_cast<uint8_t>(last_symbol)) +
               ", offset " + std::to_string(body + count - 1) + ".");
  for (size_t k = 0; k < tail_bytes; ++k) out += static_cast<char>(acc >> (24 - 8 * k) & 0xFF);
  return out;
}

}  // namespace mk
