#pragma once
// A strict pull reader for JSON text (RFC 8259) that knows where it stands.
//
// Unlike a DOM parser it hands over object keys in text order, so callers can detect repeated
// keys and report where a record went wrong. It accepts UTF-8 only (a byte-order mark is
// refused), checks every value it skips, and limits nesting to 128 levels. Every failure throws
// JsonTextError with the line (from 1) and column (bytes into the line; the offending byte's
// column, or the last byte read at the end of the text).
//
//   JsonReader r(text);
//   r.begin_object();
//   std::string key;
//   while (r.next_member(key)) {
//     if (key == "name") name = r.read_string(); else r.skip_value();
//   }
//   r.finish();
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

class JsonTextError : public std::exception {
 public:
  JsonTextError(std::string message, size_t line, size_t column);
  const std::string& message() const { return message_; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }
  // "{message} at line {line} column {column}"
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  size_t line_;
  size_t column_;
  std::string text_;
};

class JsonReader {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  explicit JsonReader(std::string_view text);

  // The kind of the next value, without consuming it (white space before it is skipped).
  Kind peek();

  void read_null();
  bool read_bool();
  // An integer (signed or unsigned as it fits) or a floating-point number.
  Json read_number();
  std::string read_string();
  // The next value when it is null, a boolean, a number or a string; fails on a container.
  Json read_scalar();

  // Objects: after begin_object, each next_member that returns true leaves the reader on that
  // member's value, which the caller must read or skip before the next call; false means the
  // closing brace was read.
  void begin_object();
  bool next_member(std::string& key);
  // Arrays: likewise, next_element returns true before each element and false after ']'.
  void begin_array();
  bool next_element();

  // Reads and discards the next value, checking that it is well formed.
  void skip_value();
  // Reads the next value whole; a key repeated within one object fails with "duplicate key `k`".
  Json read_value();

  // Only white space may follow the last value.
  void finish();

  // Throws JsonTextError with `message` at the current position.
  [[noreturn]] void fail(std::string message) const;
  // Fails with "invalid type: {found}, expected {wanted}", describing the next value (a scalar
  // is read first, so the position is after it).
  [[noreturn]] void fail_invalid_type(std::string_view wanted);
  size_t line() const { return line_; }
  size_t column() const { return pos_ - line_start_; }

  static constexpr size_t kMaxDepth = 128;

 private:
  struct Frame {
    char close;  // '}' or ']'
    bool first;
  };

  int peek_byte();
  void skip_ws();
  void expect_literal(std::string_view word);
  void before_value();
  [[noreturn]] void fail_here(std::string message);
  [[noreturn]] void fail_eof(std::string_view what);
  void parse_string_into(std::string& out);
  uint32_t read_hex4();
  void enter(char close);

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  bool colon_pending_ = false;
  std::vector<Frame> stack_;
};

// Reads one whole document with `read(reader)` and checks that nothing but white space follows.
// Failures come back as "{message} at line {line} column {column}".
template <class F>
auto read_json_text(std::string_view text, F&& read)
    -> Result<std::invoke_result_t<F&, JsonReader&>> {
  using T = std::invoke_result_t<F&, JsonReader&>;
  try {
    JsonReader r(text);
    if constexpr (std::is_void_v<T>) {
      read(r);
      r.finish();
      return {};
    } else {
      T value = read(r);
      r.finish();
      return value;
    }
  } catch (const JsonTextError& e) {
    return err(e.text());
  }
}

// One whole JSON document as a value (repeated keys and a byte-order mark fail).
Result<Json> parse_json_strict(std::string_view text);

}  // namespace mk
