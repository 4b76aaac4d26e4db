#pragma once
// The page bridge script (src/platform/web/bridge-shim.js), embedded at build time.
#include <string_view>

namespace mk {

std::string_view bridge_script();

}  // namespace mk
