/*
 * Tests the strict base64 decoder's error texts and the padded and unpadded encoders. answer folds
 * each decode result into a single string, so one table covers both successes and errors. The
 * round trip feeds random byte strings of every length from 0 to 199 through encode and back.
 */
#include <gtest/gtest.h>

#include <random>

#include "lib/base64.hpp"

namespace mk {
namespace {

std::string answer(std::string_view text) {
  auto r = base64_decode(text);
  // The "ok:" prefix keeps a successful empty decode ("ok:") apart from any error text.
  return r.ok() ? "ok:" + r.value() : r.error();
}

TEST(Base64, DecodeTable) {
  // 76 symbols followed by a newline: line-wrapped input is rejected at the newline, offset 76.
  const std::string wrapped = std::string(76, 'A') + "\nQUJD";
  // Errors give the offending byte's decimal value and its zero-based offset; for example, "="
  // alone is symbol 61 at offset 0. Only input whose length is a multiple of 4 with correct
  // padding decodes. A leftover group of 2 or 3 symbols is "Invalid padding", while a single
  // leftover symbol (length 1 or 5) is a length error. A final symbol with its unused low bits
  // set, as R in "QR==", is rejected.
  struct Case {
    std::string input;
    std::string answer;
  } cases[] = {
      {"", "ok:"},
      {"QQ==", "ok:A"},
      {"QUI=", "ok:AB"},
      {"QUJD", "ok:ABC"},
      {"QUJDRA==", "ok:ABCD"},
      {"/w==", "ok:\xff"},
      // Padding missing, short or misplaced.
      {"QQ", "Invalid padding"},
      {"QUI", "Invalid padding"},
      {"QR", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QUJDQQ", "Invalid padding"},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"QQ===", "Invalid symbol 61, offset 2."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"=", "Invalid symbol 61, offset 0."},
      // Unused bits of the last symbol set.
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"QUJDQR==", "Invalid last symbol 82, offset 5."},
      // Symbols outside the alphabet, white space included.
      {"QU JD", "Invalid symbol 32, offset 2."},
      {"QU-D", "Invalid symbol 45, offset 2."},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {wrapped, "Invalid symbol 10, offset 76."},
      {std::string(76, 'A') + "\n", "Invalid symbol 10, offset 76."},
      {std::string("QU\0D", 4), "Invalid symbol 0, offset 2."},
      {"QUJD\xc3\xa9", "Invalid symbol 195, offset 4."},
      // One symbol left over.
      {"Q", "Invalid input length: 1"},
      {"QUJDR", "Invalid input length: 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.input), c.answer) << "input: " << c.input;
}

TEST(Base64, EncodeAndRoundTrip) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("A"), "QQ==");
  EXPECT_EQ(base64_encode("AB"), "QUI=");
  EXPECT_EQ(base64_encode("ABC"), "QUJD");
  EXPECT_EQ(base64_encode_unpadded("A"), "QQ");
  EXPECT_EQ(base64_encode_unpadded("ABCD"), "QUJDRA");
  // The fixed seed keeps the random inputs the same on every run.
  std::mt19937 rng(7);
  for (size_t len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::string padded = base64_encode(bytes);
    // Padded output is always whole 4-symbol groups.
    ASSERT_EQ(padded.size() % 4, 0u);
    std::string unpadded = base64_encode_unpadded(bytes);
    // Unpadded output equals padded output cut at the first '='. When there is no '=', find
    // returns npos and substr keeps the whole string.
    ASSERT_EQ(unpadded, padded.substr(0, padded.find('=')));
    auto back = base64_decode(padded);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back.value(), bytes);
  }
}

}  // namespace
}  // namespace mk
