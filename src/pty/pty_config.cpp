/*
 * Reads a page's new-terminal settings from JSON through a record table whose fields id, cols and
 * rows are required and initial_cwd is optional, so an absent initial_cwd parses instead of
 * failing.
 */
#include "pty/pty_config.hpp"

#include "lib/json_record.hpp"

namespace mk {

namespace {

// clang-format off
constexpr auto kPtyConfig = record<PtyConfig>("struct PtyConfig", 4,
    field("id",          true,  &PtyConfig::id,          as_text),
    field("cols",        true,  &PtyConfig::cols,        as_u16),
    field("rows",        true,  &PtyConfig::rows,        as_u16),
    field("initial_cwd", false, &PtyConfig::initial_cwd, optional_of(as_text)));
// clang-format on

}  // namespace

Result<PtyConfig> read_pty_config(const Json& value) {
  return read_from_value(value, [](auto& src) { return read_record(src, kPtyConfig); });
}

}  // namespace mk
