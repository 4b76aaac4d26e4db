#pragma once
// What the AI assistant keeps for the whole process: the HTTP thread and the registry of running
// streams. Nothing of a request (URL, key, model) is kept between commands.
#include <chrono>

#include "ai/chat_stream.hpp"
#include "ai/http_loop.hpp"

namespace mk {

// Whole-exchange time limits, body included.
struct AiLimits {
  std::chrono::milliseconds chat{std::chrono::seconds(60)};
  std::chrono::milliseconds test{std::chrono::seconds(30)};
  std::chrono::milliseconds stream{std::chrono::seconds(60)};
};

struct AiState {
  explicit AiState(AiLimits l = {}) : limits(l) {}
  AiLimits limits;
  StreamRegistry streams;
  HttpLoop loop;  // declared last: it stops before the registry goes
};

}  // namespace mk
