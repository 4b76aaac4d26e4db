#pragma once
// The argument checks the three request commands share, before any network activity.
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_records.hpp"
#include "lib/result.hpp"

namespace mk {

// In this order: "api_key is empty", "model is empty", "messages is empty" (when `messages` is
// given), the endpoint rule ("base_url is empty"), then a key or model holding a control
// character (it could inject header lines). Answers the endpoint URL.
Result<std::string> check_chat_request(std::string_view base_url, std::string_view api_key,
                                       std::string_view model,
                                       const std::vector<AiMessage>* messages);

}  // namespace mk
