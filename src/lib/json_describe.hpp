#pragma once
// Words for what a JSON value is, used in "invalid type: {found}, expected {wanted}" texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json.hpp"

namespace mk {

// "null", "boolean `true`", "integer `-1`", "floating point `80.0`", "string \"x\"", "sequence",
// "map".
std::string describe_json(const Json& v);

// "invalid type: {found}, expected {wanted}"
std::string invalid_type(const Json& found, std::string_view wanted);

// A JSON integer in 0..=max, or the reader's message naming what was found and `name`:
// "invalid value: integer `-1`, expected u16" for an integer out of range, "invalid type: ..."
// for anything else (a fraction or exponent included). Returns an empty string on success.
std::string read_unsigned(const Json& v, uint64_t max, std::string_view name, uint64_t& out);

// read_unsigned for 0..=65535, named "u16".
std::string read_u16(const Json& v, uint16_t& out);

}  // namespace mk
