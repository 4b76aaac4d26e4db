#pragma once
#include <nlohmann/json.hpp>

namespace mk {
// Command arguments and answers. Objects iterate in ascending byte order of their keys.
using Json = nlohmann::json;
// Records written in their declared member order.
using OrderedJson = nlohmann::ordered_json;

// Compact JSON text that never throws on invalid UTF-8 (bad bytes become U+FFFD).
inline std::string to_text(const Json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string to_text(const OrderedJson& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace mk
