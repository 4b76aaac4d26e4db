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
// A record is described once, by a table of its members (key, required in the object form,
// member, form); the same table reads it strictly and writes it in declared order:
//
//   constexpr auto kPoint = record<Point>("struct Point", /*min_elements=*/1,
//       field("x", true, &Point::x, as_u16),
//       field("y", false, &Point::y, optional_of(as_u16)));
//
//   read_from_value(json, [](auto& src) { return read_record(src, kPoint); });
//   OrderedJson j = write_record<OrderedJson>(point, kPoint);
//
// A form reads one member from a source (`read(Src&)`) and writes it (`write<J>(value)`).
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/json.hpp"
#include "lib/json_describe.hpp"
#include "lib/json_reader.hpp"
#include "lib/result.hpp"
#include "lib/saturate.hpp"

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
struct FieldRule {
  std::string_view key;
  bool required;
};

// Reads a record in object or array form; `fill(index, value)` reads member `index` from value.
// `min_elements`: the shortest array form accepted.
template <class Src, size_t N, class Fill>
void read_struct(Src& src, std::string_view name, const std::array<FieldRule, N>& fields,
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

// Member readers: the "invalid type" expectations are "a string", "u8", "u16", "u32", "u64",
// "f32", "a boolean", "a sequence".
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

// An unsigned integer member of type T, refused as "invalid type: ..., expected {name}" or, out
// of range, "invalid value: ..., expected {name}".
template <class T, class Src>
T take_unsigned(Src& v, std::string_view name) {
  if (v.shape() != JsonShape::Number) v.invalid_type(name);
  Json n = v.read_number();
  uint64_t out = 0;
  std::string e = read_unsigned(n, std::numeric_limits<T>::max(), name, out);
  if (!e.empty()) v.fail(std::move(e));
  return static_cast<T>(out);
}

template <class Src>
uint16_t take_u16(Src& v) {
  return take_unsigned<uint16_t>(v, "u16");
}
template <class Src>
uint8_t take_u8(Src& v) {
  return take_unsigned<uint8_t>(v, "u8");
}
template <class Src>
uint32_t take_u32(Src& v) {
  return take_unsigned<uint32_t>(v, "u32");
}
template <class Src>
uint64_t take_u64(Src& v) {
  return take_unsigned<uint64_t>(v, "u64");
}

// Any JSON number, integer or not, as the nearest 32-bit float.
template <class Src>
float take_f32(Src& v) {
  if (v.shape() != JsonShape::Number) v.invalid_type("f32");
  Json n = v.read_number();
  if (n.is_number_unsigned()) return static_cast<float>(n.get<uint64_t>());
  if (n.is_number_integer()) return static_cast<float>(n.get<int64_t>());
  return narrow_f32(n.get<double>());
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

// ---- record tables ----------------------------------------------------------------------

// One member of record R: its key, whether the object form must hold it, where it lives and its
// form.
template <class R, class M, class Form>
struct Field {
  std::string_view key;
  bool required;
  M R::*member;
  Form form;
};

template <class R, class M, class Form>
constexpr Field<R, M, Form> field(std::string_view key, bool required, M R::*member, Form form) {
  return {key, required, member, form};
}

// The table of record R: its name in failure texts ("struct Host"), the shortest array form
// accepted, and its members in declared order.
template <class R, class... Fields>
struct Record {
  std::string_view name;
  size_t min_elements;
  std::tuple<Fields...> fields;

  static constexpr size_t size() { return sizeof...(Fields); }
  constexpr std::array<FieldRule, sizeof...(Fields)> field_rules() const {
    return std::apply(
        [](const auto&... f) {
          return std::array<FieldRule, sizeof...(Fields)>{FieldRule{f.key, f.required}...};
        },
        fields);
  }
};

template <class R, class... Fields>
constexpr Record<R, Fields...> record(std::string_view name, size_t min_elements,
                                      Fields... fields) {
  return {name, min_elements, std::tuple<Fields...>(fields...)};
}

template <class Src, class R, class... Fields>
R read_record(Src& src, const Record<R, Fields...>& table) {
  R out{};
  static constexpr size_t N = sizeof...(Fields);
  read_struct(src, table.name, table.field_rules(), table.min_elements, [&](size_t i, Src& v) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((i == I
            ? (void)(out.*std::get<I>(table.fields).member = std::get<I>(table.fields).form.read(v))
            : void()),
       ...);
    }
    (std::make_index_sequence<N>());
  });
  return out;
}

template <class J, class R, class... Fields>
J write_record(const R& value, const Record<R, Fields...>& table) {
  J j = J::object();
  std::apply(
      [&](const auto&... f) {
        ((j[std::string(f.key)] = f.form.template write<J>(value.*f.member)), ...);
      },
      table.fields);
  return j;
}

// Member forms. A scalar is read by its take_ reader above (a text, an unsigned integer, a
// boolean) and written as itself.
template <class T>
struct ScalarForm {
  template <class Src>
  T read(Src& v) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return take_text(v);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      return take_u8(v);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
      return take_u16(v);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      return take_u32(v);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
      return take_u64(v);
    } else {
      static_assert(std::is_same_v<T, bool>, "no reader for this member type");
      return take_bool(v);
    }
  }
  template <class J>
  J write(const T& value) const {
    return J(value);
  }
};
inline constexpr ScalarForm<std::string> as_text{};
inline constexpr ScalarForm<uint8_t> as_u8{};
inline constexpr ScalarForm<uint16_t> as_u16{};
inline constexpr ScalarForm<uint32_t> as_u32{};
inline constexpr ScalarForm<uint64_t> as_u64{};
inline constexpr ScalarForm<bool> as_bool{};

// A 32-bit float: read from any JSON number as the nearest float; written as the shortest
// decimal that reads back to the same float (0 as 0.0), and as null when it is not finite. The
// value written is that decimal as a double (0.1f as 0.1, not 0.100000001490116...).
struct F32Form {
  template <class Src>
  float read(Src& v) const {
    return take_f32(v);
  }
  template <class J>
  J write(float f) const {
    if (!std::isfinite(f)) return J(nullptr);
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    double d = 0;
    std::from_chars(buf, end, d);
    return J(d);
  }
};
inline constexpr F32Form as_f32{};

// null or the inner form.
template <class Inner>
struct OptionalForm {
  Inner inner;
  template <class Src>
  auto read(Src& v) const -> std::optional<decltype(inner.read(v))> {
    if (v.shape() == JsonShape::Null) {
      v.read_null();
      return std::nullopt;
    }
    return inner.read(v);
  }
  template <class J, class T>
  J write(const std::optional<T>& o) const {
    return o ? inner.template write<J>(*o) : J(nullptr);
  }
};
template <class Inner>
constexpr OptionalForm<Inner> optional_of(Inner inner) {
  return {inner};
}

// An array whose every element has the inner form.
template <class Inner>
struct ListForm {
  Inner inner;
  template <class Src>
  auto read(Src& v) const {
    return take_list(v, [this](Src& e) { return inner.read(e); });
  }
  template <class J, class T>
  J write(const std::vector<T>& list) const {
    J a = J::array();
    for (const T& e : list) a.push_back(inner.template write<J>(e));
    return a;
  }
};
template <class Inner>
constexpr ListForm<Inner> list_of(Inner inner) {
  return {inner};
}

// A nested record, by its table.
template <class Table>
struct RecordForm {
  const Table* table;
  template <class Src>
  auto read(Src& v) const {
    return read_record(v, *table);
  }
  template <class J, class R>
  J write(const R& r) const {
    return write_record<J>(r, *table);
  }
};
template <class Table>
constexpr RecordForm<Table> record_of(const Table& table) {
  return {&table};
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
