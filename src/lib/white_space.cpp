/*
 * Trims and splits UTF-8 text at White_Space characters by matching bytes: ASCII blanks by value,
 * the others against kWide's encoded forms. space_prefix and space_suffix measure one such
 * character at either end, and both public functions build on them and return views into `text`.
 */
#include "lib/white_space.hpp"

#include <array>
#include <string>

namespace mk {

namespace {

// The White_Space code points other than ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWide = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white-space character at the start (or end) of `s`, 0 when there is none.
size_t space_prefix(std::string_view s) {
  // An empty view gives 0, which ends the callers' loops.
  if (s.empty()) return 0;
  if (ascii_space(s.front())) return 1;
  // A longer match is its full encoded length, so removing it never leaves part of a character
  // behind.
  for (auto w : kWide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}
size_t space_suffix(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_space(s.back())) return 1;
  for (auto w : kWide) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = space_prefix(text)) text.remove_prefix(n);
  while (size_t n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Tested at every byte: in valid UTF-8, a continuation byte never equals an ASCII blank or the
    // first byte of a kWide entry, so no match starts inside a character. For "a  b": the space at
    // 1 closes "a"; the space at 2 closes nothing, as i == start; and "b" is added after the loop.
    if (size_t n = space_prefix(text.substr(i))) {
      if (i > start) out.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace mk
