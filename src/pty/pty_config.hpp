#pragma once
// The settings the page sends for a new local terminal.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

struct PtyConfig {
  std::string id;  // used unchanged: no trimming, no test for emptiness
  uint16_t cols = 0;
  uint16_t rows = 0;
  std::optional<std::string> initial_cwd;  // absent or null: none
};

// An object keyed "id", "cols", "rows", "initial_cwd" (other keys ignored), or an array of those
// four values in that order; the texts are the record rules' texts ("missing field `cols`",
// "invalid type: string \"x\", expected u16", ... naming "struct PtyConfig").
Result<PtyConfig> read_pty_config(const Json& value);

}  // namespace mk
