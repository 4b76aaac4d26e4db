/*
 * Splits probe output into lines and reads number tokens strictly, giving none for anything not
 * exactly of the expected shape. Unsigned tokens are built digit by digit with overflow checks,
 * then narrowed by a range test. Float tokens are checked for shape here and converted by strtod_l
 * or strtof_l in a "C" locale that is created once.
 */
#include "ssh/monitor/text_scan.hpp"

#include <locale.h>
#include <stdlib.h>

#include <limits>

namespace mk {

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    // Only a carriage return directly before the line feed is dropped: "a\r\nb" gives "a" and "b".
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A trailing line feed leaves an empty rest, so "a\n" gives one line, not two.
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string_view first_line(std::string_view text) {
  size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<uint64_t> read_u64_token(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both the multiply and the add are checked, so "18446744073709551616", one past the u64
    // maximum, gives none instead of wrapping.
    if (__builtin_mul_overflow(v, 10u, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

namespace {

template <class T>
std::optional<T> read_narrow_token(std::string_view token) {
  auto v = read_u64_token(token);
  // Example: "256" reads as a u64 but is above 255, so read_u8_token gives none.
  if (!v || *v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*v);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  return ascii_lower(a) == lower;
}

// The token without its sign, when it has the shape of a decimal floating-point number.
std::optional<std::string> float_body(std::string_view t) {
  if (t.starts_with('+') || t.starts_with('-')) t.remove_prefix(1);
  if (equals_ignoring_case(t, "inf") || equals_ignoring_case(t, "infinity") ||
      equals_ignoring_case(t, "nan")) {
    return std::string(t);
  }
  size_t i = 0;
  size_t int_digits = 0;
  size_t frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  // A lone "." has no digits on either side and is refused, while "5." and ".5" pass.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    // An exponent marker needs at least one digit, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  // Any trailing byte rejects the whole token, such as the "x" in "1.5x".
  if (i != t.size()) return std::nullopt;
  return std::string(t);
}

// strtod and strtof in the "C" locale: the process locale (set by the toolkit) may use another
// decimal point. They round correctly and give infinities on overflow.
locale_t c_locale() {
  // The function-local static is created on first use and then shared by every conversion.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

template <class T, class Convert>
std::optional<T> read_float_token(std::string_view token, Convert convert) {
  auto body = float_body(token);
  if (!body) return std::nullopt;
  T v = convert(body->c_str(), nullptr, c_locale());
  // float_body stripped the sign, so the converter only sees an unsigned body and the sign is
  // restored here by negation.
  return token.starts_with('-') ? -v : v;
}

}  // namespace

std::optional<uint32_t> read_u32_token(std::string_view token) {
  return read_narrow_token<uint32_t>(token);
}

std::optional<uint8_t> read_u8_token(std::string_view token) {
  return read_narrow_token<uint8_t>(token);
}

std::optional<double> read_f64_token(std::string_view token) {
  return read_float_token<double>(token, strtod_l);
}

std::optional<float> read_f32_token(std::string_view token) {
  return read_float_token<float>(token, strtof_l);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace mk
