/*
 * Implements a strict pull-style JSON reader. Callers peek at the next value's kind, then read a
 * scalar or step into an array or object; the reader tracks the byte position and the current
 * line's start for error locations. A failure throws JsonTextError with its message and place. A
 * key read by next_member leaves a pending colon that the next value consumes. A frame per open
 * container, capped at kMaxDepth, records whether its first item is still due.
 */
#include "lib/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "lib/json_describe.hpp"
#include "lib/json_utf8.hpp"

namespace mk {

JsonTextError::JsonTextError(std::string message, size_t line, size_t column)
    : message_(std::move(message)), line_(line), column_(column) {
  text_ = message_ + " at line " + std::to_string(line_) + " column " + std::to_string(column_);
}

namespace {

bool is_ws(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {}

void JsonReader::fail(std::string message) const {
  throw JsonTextError(std::move(message), line_, column());
}

void JsonReader::fail_here(std::string message) {
  // Moves past the offending byte before the error is built, unless the input is already used up.
  if (pos_ < text_.size()) ++pos_;
  fail(std::move(message));
}

void JsonReader::fail_eof(std::string_view what) {
  fail("EOF while parsing " + std::string(what));
}

int JsonReader::peek_byte() {
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) {
    // Only a newline starts a new line; a carriage return counts as whitespace within the current
    // one.
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
}

void JsonReader::before_value() {
  // Every value read begins here, so a member's value always consumes the colon after its key
  // first.
  if (colon_pending_) {
    skip_ws();
    int c = peek_byte();
    if (c == -1) fail_eof("an object");
    if (c != ':') fail_here("expected `:`");
    ++pos_;
    colon_pending_ = false;
  }
  skip_ws();
}

JsonReader::Kind JsonReader::peek() {
  before_value();
  int c = peek_byte();
  switch (c) {
    case -1:
      fail_eof("a value");
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Boolean;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (c == '-' || is_digit(c)) return Kind::Number;
      // A UTF-8 byte-order mark gets its own message, and only at the very start of the text.
      if (pos_ == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF")
        fail_here("byte order mark not allowed");
      fail_here("expected value");
  }
}

void JsonReader::expect_literal(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    int c = peek_byte();
    if (c == -1) fail_eof("a value");
    if (c != word[i]) fail_here("expected ident");
    ++pos_;
  }
}

void JsonReader::fail_invalid_type(std::string_view wanted) {
  Kind k = peek();
  if (k == Kind::Array) fail(invalid_type(Json::array(), wanted));
  if (k == Kind::Object) fail(invalid_type(Json::object(), wanted));
  // The scalar is read in full so the message can quote it, e.g. "invalid type: integer `5`,
  // expected a string".
  Json found = read_scalar();
  fail(invalid_type(found, wanted));
}

void JsonReader::read_null() {
  if (peek() != Kind::Null) fail_invalid_type("unit");
  // peek judges by the first byte alone, so "nul" or "nope" gets past it and fails here.
  expect_literal("null");
}

bool JsonReader::read_bool() {
  if (peek() != Kind::Boolean) fail_invalid_type("a boolean");
  if (peek_byte() == 't') {
    expect_literal("true");
    return true;
  }
  expect_literal("false");
  return false;
}

Json JsonReader::read_number() {
  if (peek() != Kind::Number) fail_invalid_type("a number");
  size_t start = pos_;
  bool negative = false;
  bool integral = true;
  if (peek_byte() == '-') {
    negative = true;
    ++pos_;
  }
  auto digits = [&] {
    int c = peek_byte();
    if (c == -1) fail_eof("a value");
    if (!is_digit(c)) fail_here("invalid number");
    while (is_digit(peek_byte())) ++pos_;
  };
  // A leading 0 takes no further digits: "012" stops after the 0, leaving "12" to fail at whatever
  // reads next.
  if (peek_byte() == '0') {
    ++pos_;
  } else {
    digits();
  }
  if (peek_byte() == '.') {
    integral = false;
    ++pos_;
    digits();
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    integral = false;
    ++pos_;
    if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
    digits();
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // An integer tries the exact 64-bit type first; one that does not fit, like
  // 18446744073709551616, falls through to double.
  if (integral) {
    if (negative) {
      int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
    } else {
      uint64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
    }
  }
  double d = 0;
  auto res = std::from_chars(first, last, d);
  // An out-of-range result with a negative exponent, like 1e-400, becomes zero with the number's
  // sign; any other, like 1e400, is refused.
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    std::string_view s(first, static_cast<size_t>(last - first));
    size_t e = s.find_first_of("eE");
    if (e == std::string_view::npos || s.substr(e + 1, 1) != "-") fail("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(d)) {
    fail("number out of range");
  }
  return Json(d);
}

uint32_t JsonReader::read_hex4() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int c = peek_byte();
    if (c == -1) fail_eof("a string");
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      fail_here("invalid escape");
    }
    v = v * 16 + d;
    ++pos_;
  }
  return v;
}

void JsonReader::parse_string_into(std::string& out) {
  ++pos_;  // opening quote
  for (;;) {
    size_t run = pos_;
    while (run < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[run]);
      // Plain ASCII runs are copied in one append; quotes, backslashes, control bytes and
      // non-ASCII bytes stop the run for handling one at a time.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    int c = peek_byte();
    if (c == -1) fail_eof("a string");
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      // Non-ASCII bytes must form one well-formed UTF-8 sequence, copied unchanged; n is its
      // length in bytes, 0 when malformed.
      size_t n = utf8_sequence_length(text_.substr(pos_));
      if (n == 0) fail_here("invalid UTF-8 in string");
      out.append(text_.data() + pos_, n);
      pos_ += n;
      continue;
    }
    // An escape.
    ++pos_;
    int e = peek_byte();
    if (e == -1) fail_eof("a string");
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(static_cast<char>(e));
        ++pos_;
        break;
      case 'b':
        out.push_back('\b');
        ++pos_;
        break;
      case 'f':
        out.push_back('\f');
        ++pos_;
        break;
      case 'n':
        out.push_back('\n');
        ++pos_;
        break;
      case 'r':
        out.push_back('\r');
        ++pos_;
        break;
      case 't':
        out.push_back('\t');
        ++pos_;
        break;
      case 'u': {
        ++pos_;
        uint32_t cp = read_hex4();
        // A trailing surrogate half without a leading one before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") fail("lone leading surrogate in hex escape");
          pos_ += 2;
          uint32_t low = read_hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        fail_here("invalid escape");
    }
  }
}

std::string JsonReader::read_string() {
  if (peek() != Kind::String) fail_invalid_type("a string");
  std::string out;
  parse_string_into(out);
  return out;
}

Json JsonReader::read_scalar() {
  switch (peek()) {
    case Kind::Null:
      read_null();
      return Json(nullptr);
    case Kind::Boolean:
      return Json(read_bool());
    case Kind::Number:
      return read_number();
    case Kind::String:
      return Json(read_string());
    case Kind::Array:
      // fail throws, so no case falls out of the switch.
      fail(invalid_type(Json::array(), "a scalar value"));
    case Kind::Object:
      break;
  }
  fail(invalid_type(Json::object(), "a scalar value"));
}

void JsonReader::enter(char close) {
  // The depth is checked before the bracket is consumed, which also bounds the recursion of
  // read_value and skip_value.
  if (stack_.size() >= kMaxDepth) fail_here("recursion limit exceeded");
  ++pos_;
  stack_.push_back(Frame{close, true});
}

void JsonReader::begin_object() {
  if (peek() != Kind::Object) fail_invalid_type("a map");
  enter('}');
}

void JsonReader::begin_array() {
  if (peek() != Kind::Array) fail_invalid_type("a sequence");
  enter(']');
}

bool JsonReader::next_member(std::string& key) {
  skip_ws();
  Frame& f = stack_.back();
  int c = peek_byte();
  if (c == -1) fail_eof("an object");
  if (c == '}') {
    ++pos_;
    stack_.pop_back();
    return false;
  }
  // Each member after the first needs a comma, and a comma directly before the closing brace is
  // refused.
  if (!f.first) {
    if (c != ',') fail_here("expected `,` or `}`");
    ++pos_;
    skip_ws();
    c = peek_byte();
    if (c == -1) fail_eof("an object");
    if (c == '}') fail_here("trailing comma");
  }
  if (c != '"') fail_here("key must be a string");
  f.first = false;
  key.clear();
  parse_string_into(key);
  // The member's value must be read or skipped before next_member is called again, so the pending
  // colon gets consumed.
  colon_pending_ = true;
  return true;
}

bool JsonReader::next_element() {
  skip_ws();
  Frame& f = stack_.back();
  int c = peek_byte();
  if (c == -1) fail_eof("a list");
  if (c == ']') {
    ++pos_;
    stack_.pop_back();
    return false;
  }
  if (!f.first) {
    if (c != ',') fail_here("expected `,` or `]`");
    ++pos_;
    skip_ws();
    c = peek_byte();
    if (c == -1) fail_eof("a list");
    if (c == ']') fail_here("trailing comma");
  }
  f.first = false;
  return true;
}

void JsonReader::skip_value() {
  switch (peek()) {
    case Kind::Array:
      begin_array();
      while (next_element()) skip_value();
      return;
    case Kind::Object: {
      begin_object();
      std::string key;
      while (next_member(key)) skip_value();
      return;
    }
    case Kind::String: {
      std::string ignored;
      parse_string_into(ignored);
      return;
    }
    default:
      read_scalar();
  }
}

Json JsonReader::read_value() {
  switch (peek()) {
    case Kind::Array: {
      Json arr = Json::array();
      begin_array();
      while (next_element()) arr.push_back(read_value());
      return arr;
    }
    case Kind::Object: {
      Json obj = Json::object();
      begin_object();
      std::string key;
      while (next_member(key)) {
        // A duplicate key is refused rather than overwriting the earlier value.
        if (obj.contains(key)) fail("duplicate key `" + key + "`");
        obj[key] = read_value();
      }
      return obj;
    }
    default:
      return read_scalar();
  }
}

void JsonReader::finish() {
  skip_ws();
  // Only whitespace may follow the value.
  if (pos_ < text_.size()) fail_here("trailing characters");
}

Result<Json> parse_json_strict(std::string_view text) {
  // The whole text must be one value, read strictly, with nothing after it.
  return read_json_text(text, [](JsonReader& r) { return r.read_value(); });
}

}  // namespace mk
