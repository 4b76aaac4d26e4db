#pragma once
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {
// A command's answer: a JSON value (records keep their members in declared order) or an error text.
using Answer = Result<OrderedJson>;
}  // namespace mk
