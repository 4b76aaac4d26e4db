#pragma once
// Reading records (plain structs with named members) from JSON, by one set of rules for both
// a parsed command argument and JSON text:
// - object form: keys matched byte for byte, unknown keys skipped (in text still checked well
//   formed), a known key seen twice fails with "duplicate field `k`", the first required member
//   not seen fails with "missing field `k`";
// - array form: members by position in declared order; too few elements fail with
//   "invalid length {n}, expected {name} with {N} elements" ("1 element" for one); too many fail
//   with "invalid length {n}, expected fewer elements in array" (parsed value) or the reader's
//   "trailing characters" (text);
// - any other value fails with "invalid type: {found}, expected {name}".
//
// A record reader is written once as a template over the source:
//
//   template <class Src> Point read_point(Src& src) {
//     Point p;
//     static constexpr std::array<FieldSpec, 2> kFields{{{"x", true}, {"y", false}}};
//     read_struct(src, "struct Point", kFields, 1, [&](size_t i, Src& v) {
//       if (i == 0) p.x = take_u16(v); else p.y = take_u16(v);
//     });
//     return p;
//   }
//
// and run with read_from_value(json, read_point<JsonValueSource>) or, on a JsonReader,
// JsonTextSource src(reader); read_point(src).
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/json_describe.hpp"
#include "lib/json_reader.hpp"
#include "lib/result.hpp"

namespace mk {

enum class JsonShape { Null, Boolean, Number, String, Array, Object };

// A record-reading failure on a parsed value (no position).
class JsonValueError : public std::exception {
 public:
  explicit JsonValueError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A parsed value (a command argument). Objects are visited in ascending byte order of keys.
class JsonValueSource {
 public:
  explicit JsonValueSource(const Json& v) : v_(&v) {}

  JsonShape shape() const;
  [[noreturn]] void fail(std::string message) const { throw JsonValueError(std::move(message)); }
  [[noreturn]] void invalid_type(std::string_view wanted) const {
    fail(mk::invalid_type(*v_, wanted));
  }
  void read_null() const {}
  bool read_bool() const { return v_->get<bool>(); }
  Json read_number() const { return *v_; }
  std::string read_string() const { return v_->get<std::string>(); }
  void skip() const {}

  template <class F>
  void members(F&& f) const {
    for (const auto& [key, value] : v_->items()) {
      JsonValueSource child(value);
      f(std::string_view(key), child);
    }
  }
  // Reads up to `max` elements with f(index, element); returns how many were read.
  template <class F>
  size_t elements(size_t max, F&& f) const {
    size_t n = v_->size();
    size_t i = 0;
    for (; i < n && i < max; ++i) {
      JsonValueSource child((*v_)[i]);
      f(i, child);
    }
    if (n > max) {
      fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    }
    return i;
  }

 private:
  const Json* v_;
};

// The reader's next value in JSON text; failures carry the reader's position.
class JsonTextSource {
 public:
  explicit JsonTextSource(JsonReader& r) : r_(&r) {}

  JsonShape shape() const;
  [[noreturn]] void fail(std::string message) const { r_->fail(std::move(message)); }
  [[noreturn]] void invalid_type(std::string_view wanted) const;
  void read_null() const { r_->read_null(); }
  bool read_bool() const { return r_->read_bool(); }
  Json read_number() const { return r_->read_number(); }
  std::string read_string() const { return r_->read_string(); }
  void skip() const { r_->skip_value(); }

  template <class F>
  void members(F&& f) const {
    r_->begin_object();
    std::string key;
    while (r_->next_member(key)) {
      JsonTextSource child(*r_);
      f(std::string_view(key), child);
    }
  }
  template <class F>
  size_t elements(size_t max, F&& f) const {
    r_->begin_array();
    size_t i = 0;
    while (i < max) {
      if (!r_->next_element()) return i;
      JsonTextSource child(*r_);
      f(i, child);
      ++i;
    }
    if (r_->next_element()) r_->fail("trailing characters");
    return i;
  }

 private:
  JsonReader* r_;
};

// One member of a record, in declared order.
struct FieldSpec {
  std::string_view key;
  bool required;
};

// Reads a record in object or array form; `fill(index, value)` reads member `index` from value.
// `min_elements`: the shortest array form accepted.
template <class Src, size_t N, class Fill>
void read_struct(Src& src, std::string_view name, const std::array<FieldSpec, N>& fields,
                 size_t min_elements, Fill&& fill) {
  switch (src.shape()) {
    case JsonShape::Object: {
      std::bitset<N> seen;
      src.members([&](std::string_view key, Src& value) {
        for (size_t i = 0; i < N; ++i) {
          if (fields[i].key != key) continue;
          if (seen[i]) value.fail("duplicate field `" + std::string(key) + "`");
          seen.set(i);
          fill(i, value);
          return;
        }
        value.skip();
      });
      for (size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i]) {
          src.fail("missing field `" + std::string(fields[i].key) + "`");
        }
      }
      return;
    }
    case JsonShape::Array: {
      size_t n = src.elements(N, [&](size_t i, Src& value) { fill(i, value); });
      if (n < min_elements) {
        src.fail("invalid length " + std::to_string(n) + ", expected " + std::string(name) +
                 " with " + std::to_string(N) + (N == 1 ? " element" : " elements"));
      }
      return;
    }
    default:
      src.invalid_type(name);
  }
}

// Member readers: the "invalid type" expectations are "a string", "u16", "a boolean",
// "a sequence".
template <class Src>
std::string take_text(Src& v) {
  if (v.shape() != JsonShape::String) v.invalid_type("a string");
  return v.read_string();
}

template <class Src>
std::optional<std::string> take_optional_text(Src& v) {
  if (v.shape() == JsonShape::Null) {
    v.read_null();
    return std::nullopt;
  }
  return take_text(v);
}

template <class Src>
uint16_t take_u16(Src& v) {
  if (v.shape() != JsonShape::Number) v.invalid_type("u16");
  Json n = v.read_number();
  uint16_t out = 0;
  std::string e = read_u16(n, out);
  if (!e.empty()) v.fail(std::move(e));
  return out;
}

template <class Src>
bool take_bool(Src& v) {
  if (v.shape() != JsonShape::Boolean) v.invalid_type("a boolean");
  return v.read_bool();
}

// A list whose every element is read by `elem(Src&)`.
template <class Src, class Elem>
auto take_list(Src& v, Elem&& elem) {
  using T = decltype(elem(v));
  std::vector<T> out;
  if (v.shape() != JsonShape::Array) v.invalid_type("a sequence");
  v.elements(SIZE_MAX, [&](size_t, Src& e) { out.push_back(elem(e)); });
  return out;
}

// Runs a record reader on a parsed value; the failure is the reader's text.
template <class F>
auto read_from_value(const Json& v, F&& read)
    -> Result<decltype(read(std::declval<JsonValueSource&>()))> {
  try {
    JsonValueSource src(v);
    return read(src);
  } catch (const JsonValueError& e) {
    return err(e.text());
  }
}

// Runs a record reader on one whole JSON text; the failure is "{text} at line {l} column {c}".
template <class F>
auto read_from_text(std::string_view text, F&& read)
    -> Result<decltype(read(std::declval<JsonTextSource&>()))> {
  return read_json_text(text, [&](JsonReader& r) {
    JsonTextSource src(r);
    return read(src);
  });
}

}  // namespace mk
