#pragma once
// Words for what a JSON value is, used in "invalid type: {found}, expected {wanted}" texts.
#include <string>

#include "lib/json.hpp"

namespace mk {

// "null", "boolean `true`", "integer `-1`", "floating point `80.0`", "string \"x\"", "sequence",
// "map".
std::string describe_json(const Json& v);

// "invalid type: {found}, expected {wanted}"
std::string invalid_type(const Json& found, std::string_view wanted);

// A JSON integer in 0..=65535, or the reader's message naming what was found ("... expected u16").
// Returns an empty string on success.
std::string read_u16(const Json& v, uint16_t& out);

}  // namespace mk
