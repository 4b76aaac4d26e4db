/*
 * Builds the wording for JSON type and range errors: describe_json names a value's kind along with
 * its text. read_unsigned uses those words when it checks an integer against an upper bound.
 */
#include "lib/json_describe.hpp"

#include <cmath>
#include <cstdio>

namespace mk {

namespace {
std::string float_text(double d) {
  // Shortest form that reads back, always with a fraction or exponent ("80.0", "1e300").
  Json j = d;
  std::string s = j.dump();
  // Appends ".0" only when the dump has no point, exponent or letter n, so a "null" dump of a
  // non-finite value is left as it is.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}
}  // namespace

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + to_text(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      // Any other value type reads as bytes.
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_json(found) + ", expected " + std::string(wanted);
}

std::string read_unsigned(const Json& v, uint64_t max, std::string_view name, uint64_t& out) {
  bool in_range = false;
  if (v.is_number_unsigned()) {
    in_range = v.get<uint64_t>() <= max;
  } else if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    in_range = n >= 0 && static_cast<uint64_t>(n) <= max;
  } else {
    return invalid_type(v, name);
  }
  if (!in_range) return "invalid value: " + describe_json(v) + ", expected " + std::string(name);
  // Assigned only after the range check, so out is untouched on every failure.
  out = v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
  return {};
}

std::string read_u16(const Json& v, uint16_t& out) {
  uint64_t n = 0;
  std::string e = read_unsigned(v, 65535, "u16", n);
  if (e.empty()) out = static_cast<uint16_t>(n);
  return e;
}

}  // namespace mk
