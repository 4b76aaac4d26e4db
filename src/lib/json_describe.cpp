#include "lib/json_describe.hpp"

#include <cmath>
#include <cstdio>

namespace mk {

namespace {
std::string float_text(double d) {
  // Shortest form that reads back, always with a fraction or exponent ("80.0", "1e300").
  Json j = d;
  std::string s = j.dump();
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
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_json(found) + ", expected " + std::string(wanted);
}

std::string read_u16(const Json& v, uint16_t& out) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= 65535) {
      out = static_cast<uint16_t>(n);
      return {};
    }
    return "invalid value: " + describe_json(v) + ", expected u16";
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= 0 && n <= 65535) {
      out = static_cast<uint16_t>(n);
      return {};
    }
    return "invalid value: " + describe_json(v) + ", expected u16";
  }
  return invalid_type(v, "u16");
}

}  // namespace mk
