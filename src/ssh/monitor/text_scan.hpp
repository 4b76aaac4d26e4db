#pragma once
// Reading the text that the monitoring probes print: lines, white-space tokens and strict
// number tokens. Nothing here fails; a piece that does not read gives nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mk {

// Lines end at a line feed (a carriage return right before it is dropped); the text after the
// last line feed is a last line when it is not empty, so an empty text has no lines.
std::vector<std::string_view> text_lines(std::string_view text);
// The first line, or the empty text when there is none.
std::string_view first_line(std::string_view text);

// Decimal digits after at most one "+", whose value fits the type.
std::optional<uint64_t> read_u64_token(std::string_view token);
std::optional<uint32_t> read_u32_token(std::string_view token);
std::optional<uint8_t> read_u8_token(std::string_view token);

// A decimal floating-point number: an optional sign, then "inf", "infinity" or "nan" (any case),
// or digits with an optional fraction (one side of the point may be empty) and an optional
// exponent. Read straight into the type, correctly rounded; overflow gives an infinity.
std::optional<double> read_f64_token(std::string_view token);
std::optional<float> read_f32_token(std::string_view token);

// ASCII capitals to small letters; every other byte stays.
std::string ascii_lower(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace mk
