#pragma once
// Small helpers of tests that drive commands and wait for what they start.
#include <chrono>
#include <string>
#include <thread>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk::test {

// A command's answer as one text: a string as itself, other values as JSON, a failure as
// "error: " + its text.
inline std::string answer_text(const Result<Json>& r) {
  if (!r) return "error: " + r.error();
  return r.value().is_string() ? r.value().get<std::string>() : to_text(r.value());
}

// Waits (at most `limit`) until `pred` holds.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace mk::test
